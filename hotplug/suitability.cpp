/*
 * Decides whether a segment can leave the memory pool, by comparing what it holds with what the
 * rest of the system could absorb. The segment's allocated bytes are summed block by block, then
 * set against an estimate built from /proc/meminfo and /proc/zoneinfo. The priority selects how
 * much reclaimable memory the estimate counts, and whether a critical online source or the
 * free-memory floor can refuse. g_pasr_manager must be set before the suitability test runs, as it
 * is dereferenced unchecked.
 */
#include "hotplug/suitability.h"

#include "kernel/statistics.h"
#include "sources/source_states.h"
#include "state/logging.h"
#include "state/name_tables.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

// A source in critical online state refuses offline requests at Low and
// Low-active priority, its own included.
bool vetoed_by_critical_online(const pasr_manager& manager) {
  const uint32_t src = first_source_in_critical_state(manager, MODE_ONLINE);
  if (src == kNumSources) return false;
  ALOGD("Cannot honor offline since %s entered critical online state", source_name(src));
  return true;
}

}  // namespace

uint64_t segment_allocated_bytes(const pasr_ddr_segment& segment) {
  uint64_t sum = 0;
  const uint64_t end = segment.start_idx + segment.num_memblks;
  for (uint64_t block = segment.start_idx; block < end; ++block) {
    const int32_t bytes = pasr_get_block_allocated_bytes(block);
    // What an unreadable block holds is not known; taken as -1 byte it would
    // make the segment look nearly empty.
    if (bytes == -1) return kUnreadableSegmentSum;
    sum += static_cast<uint64_t>(static_cast<int64_t>(bytes));
  }
  return sum;
}

int is_segment_offline_suitable(pasr_ddr_segment* segment, uint32_t pri) {
  const pasr_manager& manager = *g_pasr_manager;
  meminfo info = {};
  zone zones = {};
  // All quantities in kB unless named pages; unsigned 64-bit throughout.
  const uint64_t sa = segment_allocated_bytes(*segment) >> 10;
  // Missing statistics refuse the request; otherwise the zeroed records would enter the decision
  // as real values.
  if (get_meminfo(&info) != 0) {
    ALOGE("Couldn't get meminfo");
    return 0;
  }
  if (get_zoneinfo(&zones) != 0) {
    ALOGE("Couldn't get zoneinfo");
    return 0;
  }
  const uint64_t nf = zones.normal.nr_free_pages;
  const uint64_t np = zones.normal.protection;
  const uint64_t nl = zones.normal.low;  // enters the sums as pages, as it is read
  const uint64_t km = zones.normal.nr_kernel_misc_reclaimable;
  const uint64_t mf = zones.movable.nr_free_pages;
  const uint64_t sr = info.s_reclaimable;
  const uint64_t inactive = info.inactive_file;

  // Free Normal pages beyond the protection, in kB at 4 kB a page: 300000 free and 50000 protected
  // give 1000000 kB. The comparison keeps the unsigned difference from wrapping.
  const uint64_t free_above_reserve = nf > np ? (nf - np) * 4 : 0;
  const uint64_t segment_free = manager.ddr_segment_size * 1024 - sa;
  // Movable free memory left once the segment's own free part is gone, or 0 if that part is
  // larger. For 1600000 kB free and a segment of 1048576 kB with 48576 kB allocated, 600000 kB
  // remain.
  const uint64_t projected_free = mf * 4 >= segment_free ? mf * 4 - segment_free : 0;
  const uint64_t floor = static_cast<uint64_t>(manager.min_free) * 1024;

  uint64_t available = 0;
  uint64_t shown_projected = 0;
  int result = 0;
  switch (pri) {
    case PRIORITY_LOW:
      if (vetoed_by_critical_online(manager)) return 0;
      // The shift by 11 takes half of km after conversion from bytes to kB.
      available = free_above_reserve + (km >> 11) + smaller(nl, sr >> 2);
      shown_projected = projected_free;
      result = available >= sa && projected_free > floor;
      break;
    case PRIORITY_CRITICAL:
      // Critical counts larger shares, three quarters of km and half of sr, and adds half of the
      // inactive file memory. It skips both the veto and the floor, so the log shows a projected
      // value of 0.
      available = free_above_reserve + (((km >> 10) * 3) >> 2) + smaller(nl, sr >> 1) + (inactive >> 1);
      result = available >= sa;
      break;
    case PRIORITY_LOW_ACTIVE:
      if (vetoed_by_critical_online(manager)) return 0;
      available = free_above_reserve;
      shown_projected = projected_free;
      result = available >= sa && projected_free > floor;
      break;
    // An unlisted priority keeps result at 0 and is refused, but the quantities are still logged.
    default:
      break;
  }

  ALOGD("Normal free: %llu KB inactive anon: %llu KB Slab_reclai: %llu KB Kernel_reclai: %llu KB",
        static_cast<unsigned long long>(nf * 4), static_cast<unsigned long long>(inactive),
        static_cast<unsigned long long>(sr), static_cast<unsigned long long>(km >> 10));
  ALOGD("Reserved region: %llu KB Low wm: %llu KB", static_cast<unsigned long long>(np * 4),
        static_cast<unsigned long long>(nl * 4));
  ALOGD("Segment allocd memory: %llu KB Available free: %llu KB projected_free: %lld KB allow: %s",
        static_cast<unsigned long long>(sa), static_cast<unsigned long long>(available),
        static_cast<long long>(shown_projected), result ? "true" : "false");
  return result;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
