#include "state/name_tables.h"

#include <cstddef>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

const char* const priority_names[4] = {"None", "Low", "Critical", "Low-active"};
const char* const source_names[4] = {"PSI Service", "POWER Service", "PERF Service", "PASR HAL"};
const char* const entered_state_names[3] = {"Low", "Critical", "Low-active"};

namespace {

template <size_t N>
const char* lookup(const char* const (&table)[N], uint32_t index) {
  return index < N ? table[index] : "Unknown";
}

}  // namespace

const char* priority_name(uint32_t priority) { return lookup(priority_names, priority); }
const char* source_name(uint32_t source) { return lookup(source_names, source); }
const char* entered_state_name(uint32_t priority) {
  return lookup(entered_state_names, priority - 1u);  // priority 0 wraps past the end
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
