/*
 * Collects one figure per segment while holding the record lock shared, which keeps out exclusive
 * holders for the whole walk. A segment that cannot be read adds its -1 and the walk goes on, so
 * index k is always segment k.
 */
#include "report/segment_figures.h"

#include "report/segment_report.h"
#include "state/manager_state.h"
#include "state/published_state.h"

#include <shared_mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::vector<int32_t> all_segment_figures() {
  std::vector<int32_t> figures;
  std::shared_lock<std::shared_mutex> record(record_lock());
  const pasr_manager* manager = g_pasr_manager;
  if (manager == nullptr) return figures;
  figures.reserve(manager->num_ddr_segments);
  for (uint64_t k = 0; k < manager->num_ddr_segments; ++k) {
    uint64_t failed_block = 0;
    figures.push_back(segment_figure(manager->ddr_segments[k], &failed_block));
  }
  return figures;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
