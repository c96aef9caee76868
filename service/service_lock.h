#pragma once
// One lock for the process-wide record: every interface method holds it for
// its whole run, so concurrent callers never interleave on the tables. The
// SIGALRM handler takes no lock.

#include <mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::mutex& service_lock();

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
