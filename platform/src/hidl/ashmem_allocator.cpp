// The default allocator: memfd regions, named "ashmem" as on a device.

#include <host/service_registry.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "default_memory.h"

namespace pasr_host {
namespace detail {

const char kAshmemName[] = "ashmem";

int create_memfd(uint64_t size) {
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  int fd = memfd_create("pasr-ashmem", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void hand_out_region(int fd, const char* name, uint64_t size,
                     const IAllocator::allocate_cb& callback) {
  native_handle_t* handle = fd < 0 ? nullptr : native_handle_create(1, 0);
  if (handle == nullptr) {
    if (fd >= 0) close(fd);
    callback(false, hidl_memory());
    return;
  }
  handle->data[0] = fd;
  callback(true, hidl_memory(name, handle, static_cast<size_t>(size)));
  native_handle_close(handle);
  native_handle_delete(handle);
}

}  // namespace detail

namespace {

using ::android::hardware::Return;
using ::android::hardware::Void;

struct AshmemAllocator : public IAllocator {
  Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
    detail::hand_out_region(detail::create_memfd(size), detail::kAshmemName, size, _hidl_cb);
    return Void();
  }
};

}  // namespace

sp<IAllocator> make_ashmem_allocator() { return sp<AshmemAllocator>(new AshmemAllocator()); }

}  // namespace pasr_host
