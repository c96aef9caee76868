#pragma once

#include "state/manager_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// The sum of a segment that holds an unreadable block: all bits set, so the
// offline search never prefers it and the suitability test refuses it.
constexpr uint64_t kUnreadableSegmentSum = UINT64_MAX;

// The allocated bytes of the segment's blocks, each widened with its sign,
// summed in 64-bit two's complement; kUnreadableSegmentSum as soon as one
// block's bytes cannot be read.
uint64_t segment_allocated_bytes(const pasr_ddr_segment& segment);

// 1 when the segment may go offline at priority pri from the memory
// statistics of the moment, else 0. Logs every quantity of the decision.
int is_segment_offline_suitable(pasr_ddr_segment* segment, uint32_t pri);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
