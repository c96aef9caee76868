#include "hotplug/segment_blocks.h"

#include "state/logging.h"
#include "state/published_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

bool change_blocks(pasr_ddr_segment& segment, block_operation op, uint8_t new_state,
                   bool stop_at_failure) {
  bool all_succeeded = true;
  const uint64_t end = segment.start_idx + segment.num_memblks;
  for (uint64_t block = segment.start_idx; block < end; ++block) {
    if (op(block) != 0) {
      all_succeeded = false;
      if (stop_at_failure) break;
      continue;
    }
    publish_block_state(segment, block, new_state);
  }
  return all_succeeded;
}

}  // namespace

bool change_blocks_until_failure(pasr_ddr_segment& segment, block_operation op, uint8_t new_state) {
  return change_blocks(segment, op, new_state, /*stop_at_failure=*/true);
}

bool change_every_block(pasr_ddr_segment& segment, block_operation op, uint8_t new_state) {
  return change_blocks(segment, op, new_state, /*stop_at_failure=*/false);
}

bool has_offline_block(const pasr_ddr_segment& segment) {
  for (uint16_t k = 0; k < segment.num_memblks; ++k) {
    if (segment.memblocks_state[k] == PASR_STATE_OFFLINE) return true;
  }
  return false;
}

void log_unknown_segment(const pasr_ddr_segment& segment) {
  ALOGE("DDR segment under memblock %llu found to be in UNKNOWN state!!",
        static_cast<unsigned long long>(segment.start_idx));
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
