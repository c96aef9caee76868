#pragma once
// Host-only: the in-process stand-in for the device's service manager, and
// the knobs tests use to play a missing or misbehaving allocator.
//
// getService() of every interface looks here; registerAsService() of an
// interface registers here under each descriptor of its interfaceChain.
// mapMemory() picks the mapper registered for the memory's name.
//
// Defaults (restored by reset_service_registry()):
//   allocator "ashmem"           memfd regions (make_ashmem_allocator)
//   mapper "ashmem"              mmap(MAP_SHARED) of the handle's one fd
//   mapper kNullPointerMemoryName  an IMemory whose getPointer() is null
//
// All functions are thread-safe. Services are called, and dropped, outside
// the registry's lock, so a service may use the registry from its own
// methods and destructor.

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlSupport.h>
#include <utils/StrongPointer.h>

#include <functional>
#include <string>

namespace pasr_host {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::memory::V1_0::IMemory;

// --- Services, by interface descriptor and instance name ---

// Replaces any entry under (descriptor, instance); a null service removes it.
void register_service(const std::string& descriptor, const std::string& instance,
                      const sp<IBase>& service);
// False when there was no such entry.
bool unregister_service(const std::string& descriptor, const std::string& instance);
// Null when there is no such entry.
sp<IBase> find_service(const std::string& descriptor, const std::string& instance);

// The same, under IAllocator::descriptor.
void register_allocator(const std::string& instance, const sp<IAllocator>& allocator);
bool unregister_allocator(const std::string& instance);

// A lazy allocator, as a device declares one that starts on demand: the first
// lookup that finds no service under instance runs start, outside the
// registry's lock (it may block, as a device's lookup waits for the process
// to come up), and registers what it returns. Replaces any service there.
void register_lazy_allocator(const std::string& instance, std::function<sp<IAllocator>()> start);

// --- Memory mappers, by memory name ---

using MemoryMapper = std::function<sp<IMemory>(const hidl_memory& memory)>;

// Replaces any mapper for memoryName; an empty function removes it.
void register_memory_mapper(const std::string& memoryName, MemoryMapper mapper);
bool unregister_memory_mapper(const std::string& memoryName);

// Forgets every service, lazy service and mapper, then installs the defaults
// above.
void reset_service_registry();

// --- Ready-made allocators ---

// The default: memfd regions named "ashmem". A size of 0 gives a memfd of
// size 0 and success true.
sp<IAllocator> make_ashmem_allocator();
// Calls back with success false and an empty memory.
sp<IAllocator> make_refusing_allocator();
// Never calls back; allocate() returns a failed transport status
// (isDeadObject()), as when the allocator's process has died.
sp<IAllocator> make_dead_allocator();
// Never calls back; allocate() returns a failed transaction that is not a
// dead object (a broken transport).
sp<IAllocator> make_broken_transport_allocator();
// Calls back with a real memfd region, then returns a failed transaction, as
// when the reply breaks after the region was read.
sp<IAllocator> make_failing_after_grant_allocator();
// Succeeds with "ashmem" memory of the size asked whose one descriptor is a
// pipe: mapMemory() of it is null.
sp<IAllocator> make_unmappable_allocator();
// Succeeds with a real memfd region named kNullPointerMemoryName: mapMemory()
// of it is an IMemory whose getPointer() is null (getSize() is the size).
sp<IAllocator> make_null_pointer_allocator();

extern const char kNullPointerMemoryName[];

// Puts replacement under the allocator instance for the scope (null: no
// service there) and puts back what was there before, or nothing.
class ScopedAllocatorOverride {
 public:
  explicit ScopedAllocatorOverride(const sp<IAllocator>& replacement,
                                   const std::string& instance = "ashmem");
  ~ScopedAllocatorOverride();
  ScopedAllocatorOverride(const ScopedAllocatorOverride&) = delete;
  ScopedAllocatorOverride& operator=(const ScopedAllocatorOverride&) = delete;

 private:
  std::string instance_;
  sp<IBase> previous_;
};

// --- Service process ---

// Makes every joinRpcThreadpool() return, now or when next called (one
// request releases every current joiner and all later ones). Safe in a
// signal handler.
void stop_rpc_threadpool();

}  // namespace pasr_host
