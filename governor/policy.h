#pragma once
// The governor's decisions as a pure function: the figures of one moment,
// the time, and what was decided before go in; one action comes out. The
// event loop carries the action out and tells the policy how it went.
//
// Pressure figures are in hundredths of a percent, as /proc/pressure prints
// them with two decimals (1234 is 12.34 %).

#include <cstdint>
#include <optional>

namespace pasr_governor {

struct Thresholds {
  // The PSI trigger: "some" stall of trigger_stall_us within trigger_window_us.
  uint32_t trigger_stall_us = 50000;
  uint32_t trigger_window_us = 1000000;
  // "some avg10" at or above which memory is under pressure (the trigger's
  // stall share, for the timer fallback) and below which it is calm.
  uint32_t pressure_avg10 = 500;
  uint32_t calm_avg10 = 50;
  // MemAvailable above which a segment may go offline, and below which one
  // comes back.
  uint64_t offline_floor_kb = 1536 << 10;
  uint64_t online_floor_kb = 768 << 10;
  // How long memory must have been calm before a segment goes offline.
  uint64_t hold_ms = 60000;
  // After a refused or failed offline: the first wait, doubled after each
  // further refusal up to the longest.
  uint64_t backoff_ms = 300000;
  uint64_t backoff_max_ms = 3600000;
  // How often the figures are read when no trigger is registered, and
  // while the critical state is held.
  uint64_t check_interval_ms = 2000;
  // With a trigger, how often a calm governor looks all the same: for what
  // no stall shows (MemAvailable, the blocks' states, another source).
  uint64_t safety_look_ms = 60000;
};

struct Figures {
  uint64_t now_ms = 0;       // monotonic
  bool triggered = false;    // a PSI trigger fired within its last window
  std::optional<uint32_t> some_avg10;          // none: unreadable
  std::optional<uint64_t> mem_available_kb;    // none: unreadable
  uint32_t online_segments = 0;
  uint32_t offline_segments = 0;
  // Of the online ones, those holding offline blocks (an offline that
  // stopped part-way), as the kernel's block states tell.
  uint32_t partly_offline_segments = 0;
  bool stopping = false;     // SIGTERM or SIGINT came
};

enum class Condition { kPressure, kCalm, kNeither };

enum class Action {
  kNone,
  kEnterCritical,  // stateEnter(PSI_SERVICE, CRITICAL, ONLINE)
  kOnline,         // attemptOnline(PSI_SERVICE, CRITICAL)
  kExitCritical,   // stateExit(PSI_SERVICE)
  kOffline,        // attemptOffline(PSI_SERVICE, LOW)
};

enum class Outcome {
  kDone,      // the service did it
  kRefused,   // the service answered PASR_ERROR
  kNoAnswer,  // no service, or the call failed in transport
};

// What was decided before.
struct PolicyState {
  bool critical_held = false;
  std::optional<uint64_t> calm_since_ms;
  uint64_t offline_not_before_ms = 0;
  uint64_t next_backoff_ms = 0;  // 0: no refusal since the last success
  uint64_t online_not_before_ms = 0;
};

struct Step {
  PolicyState state;  // with the calm time brought up to date
  Condition condition;
  Action action;
};

Condition classify(const Figures& figures, const Thresholds& thresholds);

// One decision. Called again after each action's outcome was recorded, until
// it answers kNone, so that one look may both enter the critical state and
// bring a segment back.
Step decide(const PolicyState& state, const Figures& figures, const Thresholds& thresholds);

// The state after an action ended with the outcome at now_ms.
PolicyState record(const PolicyState& state, Action action, Outcome outcome, uint64_t now_ms,
                   const Thresholds& thresholds);

const char* action_name(Action action);

}  // namespace pasr_governor
