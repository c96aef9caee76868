#include "state/manager_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

pasr_manager* g_pasr_manager = nullptr;
std::string allocated_bytes_path;
int32_t differing_seg_sizes = 0;
reread_data meminfo_file = {"/proc/meminfo", -1};
reread_data zoneinfo_file = {"/proc/zoneinfo", -1};

uint16_t memblocks_per_segment(const pasr_manager& manager) {
  if (manager.memblock_size < manager.ddr_segment_size) {
    return static_cast<uint16_t>(manager.ddr_segment_size / manager.memblock_size);
  }
  return 1;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
