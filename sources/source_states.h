#pragma once
// The standing state each request source may enter: a Low or Critical need
// for memory to stay online or offline, held until the source leaves it.

#include "state/manager_state.h"
#include "state/status.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

PASR_EXPORT PasrStatus __stateEnter(uint32_t src, uint32_t pri, uint32_t mode);
PASR_EXPORT PasrStatus __stateExit(uint32_t src);

// Which entry into a state the source holds now, 0 for none (no state, no
// manager, no such source). Each successful __stateEnter makes a new one,
// never reused, so a holder that kept its number can tell whether the state
// standing is still the one it entered.
uint64_t source_state_holding(uint32_t src);

// The first source, in source order, in a Critical state of the given mode;
// kNumSources when there is none. The hotplug engine's vetoes read this.
uint32_t first_source_in_critical_state(const pasr_manager& manager, uint32_t mode);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
