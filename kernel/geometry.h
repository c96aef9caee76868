#pragma once
// Probes of the memory geometry, run once at start-up. The value probes
// return 0 and write their result only on success, else -1.

#include "state/manager_state.h"

#include <string>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// Memory-block indexes are 31-bit numbers: a range up to this index holds a
// block count, and a first block plus a count, that cannot wrap.
constexpr uint64_t kMaxMemblockIndex = 0x7fffffffULL;

bool check_dir_exists(std::string path);
int32_t pasr_get_memblock_size(uint64_t* memblock_size);
int32_t pasr_get_ddr_segment_size(uint64_t* ddr_segment_size);
// memblock_start_idx and memblock_end_idx: the range of Movable-zone blocks.
// A Movable block past kMaxMemblockIndex fails the probe.
int32_t pasr_get_memblock_index(pasr_manager* manager);
// allocated_bytes_path, from the layout that offers the first movable block's file.
int32_t pasr_get_allocated_bytes_path(pasr_manager* manager);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
