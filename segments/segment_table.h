#pragma once
// The table of DDR segments: built once at start-up from sysfs, printed as one
// line of segment states, torn down when start-up gives up.

#include "state/manager_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// Chooses equal or differing segment sizes from the memory-offline driver's
// flag and builds the table; 0, or -1 with what was built left attached.
int32_t pasr_initialize_segment_info(pasr_manager* manager);
int32_t initialize_equal_sizes_segments(pasr_manager* manager);
int32_t initialize_differing_sizes_segments(pasr_manager* manager);

// Reads the state file of every block of the segment into its bytes and sets
// the segment's state; -1 when a block's state cannot be told.
int32_t initialize_segment_blocks(pasr_ddr_segment* segment);

// Logs "memblock states: " with one character per segment of g_pasr_manager.
void show_memblock_states();

// Releases the block-state arrays, the table and the record itself.
void free_pasrmanager(pasr_manager* manager);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
