#include "service/service_lock.h"

#include <new>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::mutex& service_lock() {
  // Outlives every caller, also at exit; built in static storage, so that the
  // first call (from the PasrManager constructor) cannot run out of memory.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* lock = new (storage) std::mutex();
  return *lock;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
