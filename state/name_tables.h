#pragma once
// Texts of sources and priorities for log lines. Every lookup is bounded:
// an index at or past the end of its table gives "Unknown".

#include <cstdint>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

extern const char* const priority_names[4];
extern const char* const source_names[4];
extern const char* const entered_state_names[3];

const char* priority_name(uint32_t priority);
const char* source_name(uint32_t source);
// The state a source left, from the priority it had entered (index priority - 1).
const char* entered_state_name(uint32_t priority);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
