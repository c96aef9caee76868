#pragma once
// Applying a block operation to the blocks of one segment, in ascending order,
// keeping the block bytes of the table in step.

#include "state/manager_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using block_operation = int32_t (*)(uint64_t memblock_index);

// Stops at the first block that fails. True when every block succeeded.
bool change_blocks_until_failure(pasr_ddr_segment& segment, block_operation op, uint8_t new_state);

// Goes on past failed blocks. True when none failed.
bool change_every_block(pasr_ddr_segment& segment, block_operation op, uint8_t new_state);

// True when some block byte shows offline: an online segment whose offline
// request failed part-way still holds such blocks, and the online requests
// bring them back.
bool has_offline_block(const pasr_ddr_segment& segment);

void log_unknown_segment(const pasr_ddr_segment& segment);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
