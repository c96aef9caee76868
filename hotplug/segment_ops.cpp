/*
 * Handles requests to take one DDR segment offline or bring one back, running search, policy
 * check, block changes and publishing in that order. The offline path ranks segments by allocated
 * bytes within a time budget, then asks the suitability test about the winner; the online path
 * takes the first segment in table order that has something to bring back. Both work on the shared
 * g_pasr_manager and return PASR_ERROR without it. A segment's new state is published only after
 * its whole block run has succeeded.
 */
#include "hotplug/segment_ops.h"

#include "hotplug/block_hotplug.h"
#include "hotplug/free_memory_report.h"
#include "hotplug/segment_blocks.h"
#include "hotplug/suitability.h"
#include "segments/segment_table.h"
#include "sources/source_states.h"
#include "state/logging.h"
#include "state/manager_state.h"
#include "state/name_tables.h"
#include "state/published_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

// Clock adjustments neither step nor slew CLOCK_MONOTONIC_RAW, so a time correction cannot stretch
// or shorten the search budget.
void read_raw_monotonic(timespec* now) { clock_gettime(CLOCK_MONOTONIC_RAW, now); }

// The least-allocated online segment among those visited within the budget.
pasr_ddr_segment* find_offline_candidate(pasr_manager& manager) {
  pasr_ddr_segment* candidate = nullptr;
  uint64_t best = UINT64_MAX;
  timespec t0;
  read_search_clock(&t0);
  // Starting t1 at t0 makes the elapsed time 0 when no segment is summed and the clock is not read
  // again.
  timespec t1 = t0;
  for (uint64_t pos = 0; pos < manager.num_ddr_segments; ++pos) {
    pasr_ddr_segment& segment = manager.ddr_segments[pos];
    if (segment.state == PASR_STATE_OFFLINE) {
      // passed over
    } else if (segment.state == PASR_STATE_UNKNOWN) {
      log_unknown_segment(segment);
    } else {
      // The sum of a segment with an unreadable block equals the start value
      // and never wins.
      const uint64_t sum = segment_allocated_bytes(segment);
      // Read after the sum, so that the time spent reading the block counters is charged to the
      // budget.
      read_search_clock(&t1);
      // The strict comparison keeps the earlier segment on a tie: sums of 300, 200 and 200 bytes
      // select the second segment.
      if (sum < best) {
        best = sum;
        candidate = &segment;
      }
    }
    if (pos + 1 == manager.num_ddr_segments) break;
    // Tested after a visit, so at least one segment is examined however slow it is. Running out of
    // time is not a failure: the best segment found so far is still returned, though a later one
    // might hold less.
    if (elapsed_us(t0, t1) >= kOfflineSearchBudgetUs) break;
  }
  const long long elapsed = elapsed_us(t0, t1);
  ALOGD("Time taken to select segment for Offline: %llu msec",
        static_cast<unsigned long long>(elapsed / 1000));
  if (elapsed >= kOfflineSearchBudgetUs) {
    ALOGD("Timed out while determining candidate segment for Offline!!");
  }
  return candidate;
}

pasr_ddr_segment* find_online_candidate(pasr_manager& manager) {
  timespec t0;
  read_search_clock(&t0);
  pasr_ddr_segment* candidate = nullptr;
  for (uint64_t pos = 0; pos < manager.num_ddr_segments; ++pos) {
    pasr_ddr_segment& segment = manager.ddr_segments[pos];
    if (segment.state == PASR_STATE_ONLINE && !has_offline_block(segment)) continue;
    if (segment.state == PASR_STATE_UNKNOWN) {
      log_unknown_segment(segment);
      continue;
    }
    // The first match wins, without ranking: if the first segment is fully online and the next two
    // are offline, the second is chosen.
    candidate = &segment;
    break;
  }
  timespec t1;
  read_search_clock(&t1);
  ALOGD("Time taken to select segment for Online: %llu msec",
        static_cast<unsigned long long>(elapsed_us(t0, t1) / 1000));
  return candidate;
}

void log_candidate(const pasr_ddr_segment& segment) {
  ALOGD("Segment %llu memblock start idx %llu", static_cast<unsigned long long>(segment.segment_idx),
        static_cast<unsigned long long>(segment.start_idx));
}

}  // namespace

clock_reader read_search_clock = read_raw_monotonic;

// From 1 s 900000000 ns to 2 s 100000000 ns, this is 1000000 + (-800000) = 200000 us.
long long elapsed_us(const timespec& t0, const timespec& t1) {
  return static_cast<long long>(t1.tv_sec - t0.tv_sec) * 1000000 +
         static_cast<long long>(t1.tv_nsec - t0.tv_nsec) / 1000;
}

PasrStatus __attemptOffline(uint32_t src, uint32_t pri) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  pasr_manager& manager = *g_pasr_manager;
  ALOGD("Received attemptOffline from '%s pri %s", source_name(src), priority_name(pri));

  pasr_ddr_segment* candidate = find_offline_candidate(manager);
  if (candidate == nullptr) {
    ALOGE("Failed to get candidate segment for Offline");
    return PasrStatus::PASR_ERROR;
  }
  log_candidate(*candidate);
  // Only the least-allocated segment is put to the test. When it is refused the request ends, and
  // no other segment is tried.
  if (!is_segment_offline_suitable(candidate, pri)) {
    ALOGD("Segment %llu not suitable for Offline with priority %s",
          static_cast<unsigned long long>(candidate->segment_idx), priority_name(pri));
    return PasrStatus::PASR_ERROR;
  }

  PasrStatus result = PasrStatus::PASR_ERROR;
  // On failure nothing is published and the blocks already taken offline are not rolled back here;
  // find_online_candidate can still select the segment through has_offline_block.
  if (change_blocks_until_failure(*candidate, pasr_offline_block, PASR_STATE_OFFLINE)) {
    publish_segment_state(*candidate, PASR_STATE_OFFLINE);
    ALOGD("Successfully Offlined one segment");
    result = PasrStatus::PASR_OFFLINED;
  } else {
    ALOGE("Failed to offline one segment");
  }
  log_free_memory();
  show_memblock_states();
  return result;
}

PasrStatus __attemptOnline(uint32_t src, uint32_t pri) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  pasr_manager& manager = *g_pasr_manager;
  ALOGD("Received attemptOnline from '%s' pri: %s", source_name(src), priority_name(pri));

  pasr_ddr_segment* candidate = find_online_candidate(manager);
  if (candidate == nullptr) {
    ALOGE("Failed to get candidate segment for Online");
    return PasrStatus::PASR_ERROR;
  }
  log_candidate(*candidate);
  // The veto applies to Low priority alone; other priorities go straight to the block changes. An
  // index equal to kNumSources means that no source is in the critical offline state.
  if (pri == PRIORITY_LOW) {
    const uint32_t vetoing = first_source_in_critical_state(manager, MODE_OFFLINE);
    if (vetoing != kNumSources) {
      ALOGD("Cannot honor online since %s entered critical offline state", source_name(vetoing));
      ALOGD("Segment %llu not suitable for Online with priority %s",
            static_cast<unsigned long long>(candidate->segment_idx), "Low");
      return PasrStatus::PASR_ERROR;
    }
  }

  PasrStatus result = PasrStatus::PASR_ERROR;
  if (change_blocks_until_failure(*candidate, pasr_online_block, PASR_STATE_ONLINE)) {
    publish_segment_state(*candidate, PASR_STATE_ONLINE);
    ALOGD("Successfully onlined one segment");
    result = PasrStatus::PASR_ONLINED;
  } else {
    ALOGE("Failed to onlined one segment");
  }
  log_free_memory();
  show_memblock_states();
  return result;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
