#pragma once

#include "state/manager_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// The allocated bytes of the segment's blocks, each widened with its sign,
// summed in 64-bit two's complement: an unreadable block counts -1.
uint64_t segment_allocated_bytes(const pasr_ddr_segment& segment);

// 1 when the segment may go offline at priority pri from the memory
// statistics of the moment, else 0. Logs every quantity of the decision.
int is_segment_offline_suitable(pasr_ddr_segment* segment, uint32_t pri);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
