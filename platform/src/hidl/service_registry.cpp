// The in-process service and memory-mapper registry.

#include <host/service_registry.h>
#include <host/thread_pool.h>

#include <hidlmemory/mapping.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "default_memory.h"

namespace pasr_host {

// Holds a process-wide registry of services, lazy starters and memory mappers, all guarded by one
// mutex. Every change to a single service entry goes through exchange_service, and mapper changes
// go through exchange_mapper; both hand back the old value so that it dies outside the lock.
// Lookups copy what they need under the lock, then run starters and mappers after releasing it, so
// these may call back into the registry. reset_service_registry empties the three tables, puts the
// defaults back and resets the hwbinder pool.
const char kNullPointerMemoryName[] = "host-null-pointer";

namespace {

using ServiceKey = std::pair<std::string, std::string>;  // descriptor, instance

struct Registry {
  std::mutex lock;
  std::map<ServiceKey, sp<IBase>> services;
  std::map<std::string, MemoryMapper> mappers;
  std::map<ServiceKey, std::function<sp<IBase>()>> starters;  // lazy services

  // Needs no lock: registry() builds the object in a static initialiser, which other threads wait
  // for.
  Registry() { install_defaults(); }

  // Caller holds lock (or is the constructor).
  void install_defaults() {
    services[{IAllocator::descriptor, detail::kAshmemName}] = make_ashmem_allocator();
    mappers[detail::kAshmemName] = detail::map_ashmem;
    mappers[kNullPointerMemoryName] = detail::map_to_null_pointer;
  }
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: services may be used at exit
  return *instance;
}

// Swaps service into the entry and hands back what was there, so that the
// old service is dropped after the lock is released.
sp<IBase> exchange_service(const ServiceKey& key, sp<IBase> service) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.services.find(key);
  if (it == r.services.end()) {
    // A null service is not stored, so removing a missing key leaves the map unchanged.
    if (service) r.services.emplace(key, std::move(service));
    return nullptr;
  }
  sp<IBase> previous = std::move(it->second);
  if (service) {
    it->second = std::move(service);
  } else {
    r.services.erase(it);
  }
  return previous;
}

// As exchange_service, for mappers: a mapper may hold services too.
MemoryMapper exchange_mapper(const std::string& name, MemoryMapper mapper) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.mappers.find(name);
  if (it == r.mappers.end()) {
    if (mapper) r.mappers.emplace(name, std::move(mapper));
    return nullptr;
  }
  MemoryMapper previous = std::move(it->second);
  if (mapper) {
    it->second = std::move(mapper);
  } else {
    r.mappers.erase(it);
  }
  return previous;
}

}  // namespace

void register_service(const std::string& descriptor, const std::string& instance,
                      const sp<IBase>& service) {
  // The returned old service is a temporary that dies here, after the lock is gone; its destructor
  // may therefore use the registry. A null service unregisters the key.
  exchange_service({descriptor, instance}, service);
}

bool unregister_service(const std::string& descriptor, const std::string& instance) {
  // True only if a running service was removed. A starter under the same key stays, so a later
  // find_service can start the service again.
  return exchange_service({descriptor, instance}, nullptr) != nullptr;
}

sp<IBase> find_service(const std::string& descriptor, const std::string& instance) {
  const ServiceKey key{descriptor, instance};
  std::function<sp<IBase>()> start;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.services.find(key);
    // Running services come first; a starter is consulted only when the key has none.
    if (it != r.services.end()) return it->second;
    auto lazy = r.starters.find(key);
    if (lazy == r.starters.end()) return nullptr;
    // Copied, so that replacing the starter or resetting the registry while it runs does not
    // destroy it.
    start = lazy->second;
  }
  sp<IBase> started = start();  // may block: outside the lock
  // A null result is not recorded, so the next lookup runs the starter again.
  if (started) exchange_service(key, started);
  return started;
}

void register_allocator(const std::string& instance, const sp<IAllocator>& allocator) {
  register_service(IAllocator::descriptor, instance, allocator);
}

void register_lazy_allocator(const std::string& instance, std::function<sp<IAllocator>()> start) {
  const ServiceKey key{IAllocator::descriptor, instance};
  std::function<sp<IBase>()> as_base = [start = std::move(start)]() -> sp<IBase> { return start(); };
  // Declared outside the block so that a replaced starter, with whatever it captured, is destroyed
  // after the lock is released.
  std::function<sp<IBase>()> previous;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    previous = std::exchange(r.starters[key], std::move(as_base));
  }
  // Drops any running instance; find_service would otherwise keep returning it and not reach the
  // new starter.
  exchange_service(key, nullptr);
}

bool unregister_allocator(const std::string& instance) {
  return unregister_service(IAllocator::descriptor, instance);
}

void register_memory_mapper(const std::string& memoryName, MemoryMapper mapper) {
  exchange_mapper(memoryName, std::move(mapper));
}

bool unregister_memory_mapper(const std::string& memoryName) {
  return static_cast<bool>(exchange_mapper(memoryName, nullptr));
}

void reset_service_registry() {
  // These three are declared before the guard and so destroyed after it. A service whose
  // destructor calls the registry would otherwise deadlock on the non-recursive mutex.
  std::map<ServiceKey, sp<IBase>> dropped_services;
  std::map<std::string, MemoryMapper> dropped_mappers;
  std::map<ServiceKey, std::function<sp<IBase>()>> dropped_starters;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  dropped_services.swap(r.services);
  dropped_mappers.swap(r.mappers);
  dropped_starters.swap(r.starters);
  r.install_defaults();
  hwbinder_pool().reset();
}

ScopedAllocatorOverride::ScopedAllocatorOverride(const sp<IAllocator>& replacement,
                                                 const std::string& instance)
    : instance_(instance),
      previous_(exchange_service({IAllocator::descriptor, instance}, replacement)) {}

ScopedAllocatorOverride::~ScopedAllocatorOverride() {
  // A null previous_ means there was no entry, and the replacement is simply removed. Nested
  // overrides of one instance must end in reverse order: with B placed over A, ending A first
  // restores the original, then ending B puts A back.
  exchange_service({IAllocator::descriptor, instance_}, std::move(previous_));
}

}  // namespace pasr_host

namespace android {
namespace hardware {

sp<::android::hidl::memory::V1_0::IMemory> mapMemory(const hidl_memory& memory) {
  pasr_host::MemoryMapper mapper;
  {
    pasr_host::Registry& r = pasr_host::registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.mappers.find(memory.name());
    // A memory name without a mapper gives null, not an abort.
    if (it == r.mappers.end()) return nullptr;
    // The copy stays callable if the mapper is unregistered meanwhile. exchange_mapper stores no
    // empty mapper, so there is a target to call.
    mapper = it->second;
  }
  return mapper(memory);
}

}  // namespace hardware
}  // namespace android
