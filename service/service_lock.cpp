#include "service/service_lock.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::mutex& service_lock() {
  static std::mutex* lock = new std::mutex();  // outlives every caller, also at exit
  return *lock;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
