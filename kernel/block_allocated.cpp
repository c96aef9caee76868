/*
 * Reads one block's allocated byte count from sysfs, using the path format that
 * pasr_get_allocated_bytes_path stored; until that is set, every call returns -1.
 */
#include "kernel/statistics.h"
#include "kernel/sysfs_number.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <cstdio>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

int32_t pasr_get_block_allocated_bytes(uint64_t memblock_index) {
  if (allocated_bytes_path.empty()) return -1;
  char path[100];
  snprintf(path, sizeof(path), allocated_bytes_path.c_str(),
           static_cast<unsigned long long>(memblock_index));
  char buf[40] = {0};
  if (sysfs_read(path, buf, sizeof(buf)) < 0) return -1;
  buf[39] = '\0';
  uint64_t bytes = 0;
  // A count above UINT32_MAX is refused, so the narrowing below drops no bits.
  if (!parse_unsigned(buf, 10, UINT32_MAX, &bytes)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes));
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
