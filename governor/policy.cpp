#include "governor/policy.h"

#include <algorithm>

namespace pasr_governor {

Condition classify(const Figures& f, const Thresholds& t) {
  if (f.triggered) return Condition::kPressure;
  if (f.some_avg10 && *f.some_avg10 >= t.pressure_avg10) return Condition::kPressure;
  if (f.mem_available_kb && *f.mem_available_kb < t.online_floor_kb) return Condition::kPressure;
  // Calm needs every figure: memory that cannot be seen is never given up.
  if (f.some_avg10 && *f.some_avg10 < t.calm_avg10 && f.mem_available_kb &&
      *f.mem_available_kb > t.offline_floor_kb) {
    return Condition::kCalm;
  }
  return Condition::kNeither;
}

Step decide(const PolicyState& state, const Figures& f, const Thresholds& t) {
  Step step{state, classify(f, t), Action::kNone};
  PolicyState& s = step.state;
  if (f.stopping) {
    // No veto may outlive the governor.
    if (s.critical_held) step.action = Action::kExitCritical;
    return step;
  }
  switch (step.condition) {
    case Condition::kPressure:
      s.calm_since_ms.reset();
      if (!s.critical_held) {
        step.action = Action::kEnterCritical;
      } else if ((f.offline_segments > 0 || f.partly_offline_segments > 0) && f.now_ms >= s.online_not_before_ms) {
        step.action = Action::kOnline;
      }
      break;
    case Condition::kCalm:
      if (!s.calm_since_ms) s.calm_since_ms = f.now_ms;
      if (s.critical_held) {
        step.action = Action::kExitCritical;
      } else if (f.partly_offline_segments > 0 && f.now_ms >= s.online_not_before_ms) {
        // Blocks of an offline that stopped part-way withhold memory and
        // save nothing; the service brings that segment back first.
        step.action = Action::kOnline;
      } else if (f.now_ms - *s.calm_since_ms >= t.hold_ms && f.online_segments > 0 &&
                 f.now_ms >= s.offline_not_before_ms) {
        step.action = Action::kOffline;
      }
      break;
    case Condition::kNeither:
      s.calm_since_ms.reset();
      if (f.partly_offline_segments > 0 && f.now_ms >= s.online_not_before_ms) step.action = Action::kOnline;
      break;
  }
  return step;
}

PolicyState record(const PolicyState& state, Action action, Outcome outcome, uint64_t now_ms,
                   const Thresholds& t) {
  PolicyState s = state;
  switch (action) {
    case Action::kNone: break;
    case Action::kEnterCritical:
      // A refusal means the source is in a state already: the veto stands.
      if (outcome != Outcome::kNoAnswer) s.critical_held = true;
      break;
    case Action::kExitCritical:
      // A refusal means the source is in no state.
      if (outcome != Outcome::kNoAnswer) s.critical_held = false;
      // The hold starts once the state is gone.
      if (outcome == Outcome::kDone) s.calm_since_ms = now_ms;
      break;
    case Action::kOnline:
      // Under pressure one more segment comes back at each look, but a
      // refused one is not asked for again before the next regular look.
      if (outcome != Outcome::kDone) s.online_not_before_ms = now_ms + t.check_interval_ms;
      break;
    case Action::kOffline:
      if (outcome == Outcome::kDone) {
        s.next_backoff_ms = 0;
        s.calm_since_ms = now_ms;  // the next segment waits a whole hold again
      } else {
        const uint64_t wait = s.next_backoff_ms == 0 ? t.backoff_ms : s.next_backoff_ms;
        s.offline_not_before_ms = now_ms + wait;
        s.next_backoff_ms = std::min(wait * 2, std::max(t.backoff_max_ms, t.backoff_ms));
      }
      break;
  }
  return s;
}

const char* action_name(Action action) {
  switch (action) {
    case Action::kNone: return "none";
    case Action::kEnterCritical: return "stateEnter";
    case Action::kOnline: return "attemptOnline";
    case Action::kExitCritical: return "stateExit";
    case Action::kOffline: return "attemptOffline";
  }
  return "?";
}

}  // namespace pasr_governor
