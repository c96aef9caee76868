#include "governor/timing.h"

#include <algorithm>
#include <climits>

namespace pasr_governor {

bool trigger_counts(uint64_t now_ms, std::optional<uint64_t> last_trigger_ms, uint32_t window_us) {
  return last_trigger_ms && now_ms >= *last_trigger_ms && now_ms - *last_trigger_ms < window_us / 1000;
}

int poll_timeout_ms(uint64_t now_ms, uint64_t due_ms) {
  if (due_ms <= now_ms) return 0;
  return static_cast<int>(std::min<uint64_t>(due_ms - now_ms, INT_MAX));
}

uint64_t next_look_ms(const PolicyState& s, const Figures& f, const Thresholds& t, const LookPlan& plan,
                      uint64_t now_ms) {
  const uint64_t regular = now_ms + t.check_interval_ms;
  // The trigger sees stall only: while memory is being given back, or
  // with blocks of a part-way offline still out, the loop keeps looking.
  if (!plan.trigger || !plan.connected || s.critical_held || f.triggered || f.partly_offline_segments > 0 ||
      classify(f, t) == Condition::kPressure) {
    return regular;
  }
  uint64_t next = plan.safety_due_ms > now_ms ? plan.safety_due_ms : regular;
  if (s.calm_since_ms && f.online_segments > 0) {
    const uint64_t offline_due = std::max(*s.calm_since_ms + t.hold_ms, s.offline_not_before_ms);
    next = std::min(next, offline_due > now_ms ? offline_due : regular);
  }
  return next;
}

std::string duration_text(uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms < 1000 || ms % 1000 >= 100) text += "." + std::to_string(ms % 1000 / 100);
  return text + " s";
}

}  // namespace pasr_governor
