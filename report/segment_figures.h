#pragma once
// The figure of every segment in table order, in the reply itself: a
// handful of figures needs no shared memory.

#include <cstdint>
#include <vector>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// The figures of the shared-memory report, -1 for a segment with a block
// that cannot be read (no line logged); empty without a manager.
std::vector<int32_t> all_segment_figures();

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
