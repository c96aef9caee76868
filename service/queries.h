#pragma once
// The read-only answers of the service: geometry and segment counts. They
// take no service lock, so they answer while a request runs.

#include "state/manager_state.h"

#include <vendor/xol/memory/pasrmanager/1.0/types.h>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// All zero without a manager.
::vendor::xol::memory::pasrmanager::V1_0::PasrInfo pasr_info();

// Segments in the given state, low 32 bits; 0 without a manager.
uint32_t count_segments_in_state(uint8_t state);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
