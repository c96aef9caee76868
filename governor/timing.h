#pragma once
// When the event loop looks and how long it sleeps, as pure functions of
// the time. With a PSI trigger registered a calm governor sleeps until the
// trigger fires, its hold ends, a signal comes, or the slow safety look is
// due; without one, or while it holds the critical state, it looks at every
// check interval.

#include "governor/policy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pasr_governor {

// Whether a trigger that last fired at last_trigger_ms still counts as
// pressure at now_ms: the kernel fires at most once a window, so memory
// that stalled within the last window is not calm yet.
bool trigger_counts(uint64_t now_ms, std::optional<uint64_t> last_trigger_ms, uint32_t window_us);

// poll()'s timeout for something due at due_ms: 0 once due, never
// negative, at most INT_MAX.
int poll_timeout_ms(uint64_t now_ms, uint64_t due_ms);

struct LookPlan {
  bool trigger = false;     // a PSI trigger is registered
  bool connected = false;   // the service answers
  uint64_t safety_due_ms = 0;
};

// When the look after the one at now_ms is due, from what that look saw
// (f) and decided (s).
uint64_t next_look_ms(const PolicyState& s, const Figures& f, const Thresholds& t, const LookPlan& plan,
                      uint64_t now_ms);

// 250 → "0.2 s", 1500 → "1.5 s", 300000 → "300 s" (tenths cut, not rounded).
std::string duration_text(uint64_t ms);

}  // namespace pasr_governor
