#pragma once
// One lock for the requests: every attempt and state method holds it for its
// whole run, so requests never interleave on the tables. The queries do not
// take it (state/published_state.h says how they keep apart). The SIGALRM
// handler takes no lock.

#include <mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::mutex& service_lock();

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
