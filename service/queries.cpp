#include "service/queries.h"

#include "state/published_state.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo;

// Geometry only, which no request changes: the record lock alone.
PasrInfo pasr_info() {
  PasrInfo info;
  memset(&info, 0, sizeof(info));  // the padding travels too
  std::shared_lock<std::shared_mutex> record(record_lock());
  const pasr_manager* m = g_pasr_manager;
  if (m == nullptr) return info;
  info.ramSize = static_cast<uint32_t>(m->ram_size);
  info.segmentSize = static_cast<uint32_t>(
      m->ddr_segment_size > m->memblock_size ? m->ddr_segment_size : m->memblock_size);
  info.numSegments = static_cast<uint32_t>(m->num_ddr_segments);
  info.minFree = static_cast<uint64_t>(m->min_free);
  return info;
}

uint32_t count_segments_in_state(uint8_t state) {
  std::shared_lock<std::shared_mutex> record(record_lock());
  const pasr_manager* m = g_pasr_manager;
  if (m == nullptr || m->num_ddr_segments == 0) return 0;
  uint64_t count = 0;
  // One walk under the table lock: the states as they stood between two of
  // a request's stores, never a request's half.
  std::lock_guard<std::mutex> guard(table_lock());
  for (uint64_t k = 0; k < m->num_ddr_segments; ++k) {
    if (m->ddr_segments[k].state == state) ++count;
  }
  return static_cast<uint32_t>(count);
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
