// Mapping "ashmem" memory, and the IMemory that a null-pointer mapping gives.

#include <android/hidl/memory/1.0/IMemory.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "default_memory.h"

namespace pasr_host {
namespace detail {
namespace {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::memory::V1_0::IMemory;

// A region that needs no syncing: the bracket calls do nothing.
class UnsyncedMemory : public IMemory {
 public:
  UnsyncedMemory(void* pointer, uint64_t size) : pointer_(pointer), size_(size) {}

  Return<void> update() override { return Void(); }
  Return<void> updateRange(uint64_t, uint64_t) override { return Void(); }
  Return<void> read() override { return Void(); }
  Return<void> readRange(uint64_t, uint64_t) override { return Void(); }
  Return<void> commit() override { return Void(); }
  Return<void*> getPointer() override { return pointer_; }
  Return<uint64_t> getSize() override { return size_; }

 protected:
  void* const pointer_;
  const uint64_t size_;
};

class MappedMemory : public UnsyncedMemory {
 public:
  using UnsyncedMemory::UnsyncedMemory;
  ~MappedMemory() override {
    if (pointer_ != nullptr) munmap(pointer_, static_cast<size_t>(size_));
  }
};

}  // namespace

sp<IMemory> map_ashmem(const hidl_memory& memory) {
  const native_handle_t* handle = memory.handle();
  if (handle == nullptr || handle->numFds != 1 || handle->numInts != 0) return nullptr;
  if (memory.size() > std::numeric_limits<size_t>::max()) return nullptr;
  const int fd = handle->data[0];
  struct stat status {};
  if (fstat(fd, &status) != 0) return nullptr;
  // Touching a page past the end of a file would raise SIGBUS.
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) < memory.size())
    return nullptr;
  if (memory.size() == 0) return sp<MappedMemory>(new MappedMemory(nullptr, 0));

  const auto length = static_cast<size_t>(memory.size());
  void* pointer = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pointer == MAP_FAILED) return nullptr;
  return sp<MappedMemory>(new MappedMemory(pointer, memory.size()));
}

sp<IMemory> map_to_null_pointer(const hidl_memory& memory) {
  return sp<UnsyncedMemory>(new UnsyncedMemory(nullptr, memory.size()));
}

}  // namespace detail
}  // namespace pasr_host
