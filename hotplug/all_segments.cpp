#include "hotplug/block_hotplug.h"
#include "hotplug/free_memory_report.h"
#include "hotplug/segment_blocks.h"
#include "hotplug/segment_ops.h"
#include "hotplug/suitability.h"
#include "state/logging.h"
#include "state/manager_state.h"
#include "state/name_tables.h"
#include "state/published_state.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {


PasrStatus __attemptOfflineAll(uint32_t src, uint32_t pri) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  pasr_manager& manager = *g_pasr_manager;
  ALOGD("Received attemptOfflineAll from '%s' pri: %s", source_name(src), priority_name(pri));

  bool request_failed = false;
  for (uint64_t pos = 0; pos < manager.num_ddr_segments; ++pos) {
    pasr_ddr_segment& segment = manager.ddr_segments[pos];
    if (segment.state == PASR_STATE_OFFLINE) continue;
    if (segment.state == PASR_STATE_UNKNOWN) {
      log_unknown_segment(segment);
      continue;
    }
    if (!is_segment_offline_suitable(&segment, pri)) {
      ALOGD("Segment %llu not suitable for Offline with priority %s",
            static_cast<unsigned long long>(segment.segment_idx), priority_name(pri));
      continue;
    }
    if (change_every_block(segment, pasr_offline_block, PASR_STATE_OFFLINE)) {
      publish_segment_state(segment, PASR_STATE_OFFLINE);
      log_free_memory();
    } else {
      request_failed = true;
    }
  }

  PasrStatus result = PasrStatus::PASR_OFFLINED;
  if (request_failed) {
    ALOGE("Failed to offlined some or all segments");
    result = PasrStatus::PASR_ERROR;
  } else {
    ALOGD("Successfully offlined all segments");
  }
  log_free_memory();
  return result;
}

PasrStatus __attemptOnlineAll(uint32_t src, uint32_t pri) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  pasr_manager& manager = *g_pasr_manager;
  ALOGD("Received attemptOnlineAll from '%s' pri: %s", source_name(src), priority_name(pri));

  bool request_failed = false;
  for (uint64_t pos = 0; pos < manager.num_ddr_segments; ++pos) {
    pasr_ddr_segment& segment = manager.ddr_segments[pos];
    if (segment.state == PASR_STATE_ONLINE && !has_offline_block(segment)) continue;
    if (segment.state == PASR_STATE_UNKNOWN) {
      log_unknown_segment(segment);
      continue;
    }
    if (change_every_block(segment, pasr_online_block, PASR_STATE_ONLINE)) {
      publish_segment_state(segment, PASR_STATE_ONLINE);
      log_free_memory();
    } else {
      request_failed = true;
    }
  }

  PasrStatus result = PasrStatus::PASR_ONLINED;
  if (request_failed) {
    ALOGE("Failed to online some or all segments");
    result = PasrStatus::PASR_ERROR;
  } else {
    ALOGD("Successfully onlined all segments");
  }
  log_free_memory();
  return result;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
