#include "sources/source_states.h"

#include "state/logging.h"
#include "state/name_tables.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

// Guarded, as the table is, by the callers' serialisation. Beside the
// table, not in it, so that a restarted manager's fresh table cannot give
// an old number back.
uint64_t entries_made = 0;
uint64_t holdings[kNumSources] = {};

}  // namespace

PasrStatus __stateEnter(uint32_t src, uint32_t pri, uint32_t mode) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  if (src >= kNumSources) {
    ALOGE("Invalid source with id: %d", static_cast<int>(src));
    return PasrStatus::PASR_ERROR;
  }
  if (mode >= MODE_LEFT) {
    ALOGE("Invalid mode: %d", static_cast<int>(mode));
    return PasrStatus::PASR_ERROR;
  }
  if (pri != PRIORITY_LOW && pri != PRIORITY_CRITICAL) {
    ALOGE("Invalid priority: %d", static_cast<int>(pri));
    return PasrStatus::PASR_ERROR;
  }
  source_state_entry& entry = g_pasr_manager->source_state[src];
  if (entry.priority != PRIORITY_NONE) {
    ALOGE("Source cannot be in multiple states");
    return PasrStatus::PASR_ERROR;
  }
  entry.priority = pri;
  entry.mode = mode;
  holdings[src] = ++entries_made;
  ALOGD("Source %s entered %s state for %s mode", source_name(src),
        pri == PRIORITY_LOW ? "Low" : "Critical", mode == MODE_ONLINE ? "Online" : "Offline");
  return PasrStatus::PASR_SUCCESS;
}

PasrStatus __stateExit(uint32_t src) {
  if (g_pasr_manager == nullptr) return PasrStatus::PASR_ERROR;
  if (src >= kNumSources) {
    ALOGE("Invalid source with id: %d", static_cast<int>(src));
    return PasrStatus::PASR_ERROR;
  }
  source_state_entry& entry = g_pasr_manager->source_state[src];
  if (entry.priority == PRIORITY_NONE) {
    ALOGE("Source not entered in any state");
    return PasrStatus::PASR_ERROR;
  }
  const source_state_entry left = entry;
  entry.priority = PRIORITY_NONE;
  entry.mode = MODE_LEFT;
  ALOGD("Source %s exited %s state for %s mode", source_name(src),
        entered_state_name(left.priority), left.mode == MODE_ONLINE ? "Online" : "Offline");
  return PasrStatus::PASR_SUCCESS;
}

uint64_t source_state_holding(uint32_t src) {
  if (g_pasr_manager == nullptr || src >= kNumSources) return 0;
  if (g_pasr_manager->source_state[src].priority == PRIORITY_NONE) return 0;
  return holdings[src];
}

uint32_t first_source_in_critical_state(const pasr_manager& manager, uint32_t mode) {
  for (uint32_t src = 0; src < kNumSources; ++src) {
    const source_state_entry& entry = manager.source_state[src];
    if (entry.priority == PRIORITY_CRITICAL && entry.mode == mode) return src;
  }
  return kNumSources;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
