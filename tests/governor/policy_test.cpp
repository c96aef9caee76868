// The governor's decisions, a pure function of the figures, the time and
// what was decided before: each case is a sequence of looks, each with the
// action it must give and, where the action runs, how it went.

#include "governor/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pasr_governor;

namespace {

constexpr uint64_t kMb = 1024;  // kB

// Round numbers that the looks in kCases step just below, onto or just above. Between the two
// avg10 lines (50 and 500) and between the two floors (1536 and 768 MB) a look is neither calm nor
// pressure; the cases use 200 and 768 MB for that.
Thresholds thresholds() {
  Thresholds t;
  t.pressure_avg10 = 500;
  t.calm_avg10 = 50;
  t.offline_floor_kb = 1536 * kMb;
  t.online_floor_kb = 768 * kMb;
  // Calm since 0 allows an offline at 60000 but not at 59999. A successful one restarts the hold,
  // so the next is due at 120000.
  t.hold_ms = 60000;
  // Traced through the back-off case: a failure at 60000 waits until 360000, a second there waits
  // 600000, until 960000. After the success at 2960000 the next failure, at 3020000, waits 300000
  // again.
  t.backoff_ms = 300000;
  // Not a doubling of 300000, so that the cap shows: the third wait would be 1200000 but is cut to
  // 1000000, from 960000 to 1960000, and the fourth is no longer.
  t.backoff_max_ms = 1000000;
  // Also the wait after a refused online: asked at 0, it is not repeated at 1999 but is at 2000.
  // After a successful one the next may follow sooner, as at 1000 in the trigger case.
  t.check_interval_ms = 2000;
  return t;
}

// Figures of one look: calm ones unless a field says otherwise.
struct Look {
  // Times count from 0 in each case. Two looks may share one time: the second shows what is
  // decided right after the first one's action was recorded.
  uint64_t now_ms;
  Action want;
  Outcome outcome = Outcome::kDone;  // recorded when want is not kNone
  bool triggered = false;
  // No value stands for a figure that could not be read, which must neither count as calm nor let
  // a running hold go on.
  std::optional<uint32_t> avg10 = 10;
  std::optional<uint64_t> available_kb = 3000 * kMb;
  uint32_t online = 8;
  uint32_t offline = 0;
  uint32_t partly_offline = 0;
  bool stopping = false;
};

// The looks are one history and their order matters: each is decided on the state the earlier ones
// left.
struct Case {
  std::string name;
  std::vector<Look> looks;
};

// The three values fill the first three fields of Look by position, so reordering those fields
// would break this; the rest keep their calm defaults.
Look calm(uint64_t now, Action want, Outcome outcome = Outcome::kDone) { return {now, want, outcome}; }
// The other figures stay calm, so the pressure comes from the flag alone. Offline segments are
// taken from a total of 8: the default 2 leaves 6 online.
Look trigger(uint64_t now, Action want, uint32_t offline = 2) {
  Look l{now, want};
  l.triggered = true;
  l.online = 8 - offline;
  l.offline = offline;
  return l;
}
// This and the helpers below take a Look by value and return the changed copy, so they can be
// nested around calm() or trigger().
Look with_avg10(Look l, std::optional<uint32_t> avg10) {
  l.avg10 = avg10;
  return l;
}
Look with_available(Look l, std::optional<uint64_t> kb) {
  l.available_kb = kb;
  return l;
}
Look stopping(Look l) {
  l.stopping = true;
  return l;
}
// Needed because trigger() has no parameter for the outcome, which is otherwise kDone.
Look with_outcome(Look l, Outcome o) {
  l.outcome = o;
  return l;
}

// The critical state and the hold meet in several cases. Leaving the state at 2000 starts the hold
// there, so the offline comes at 62000. A stateEnter that was refused still counts as held, so an
// online follows and calm brings the exit; one without an answer does not, and is asked for again.
// An unreadable figure at 120000 drops the calm time, which starts anew at 130000 and ends at
// 190000.
const std::vector<Case> kCases = {
    {"calm for the hold time: one offline, then a whole hold again before the next",
     {calm(0, Action::kNone), calm(59999, Action::kNone), calm(60000, Action::kOffline),
      calm(62000, Action::kNone), calm(119999, Action::kNone), calm(120000, Action::kOffline)}},
    {"calm but not for long enough: nothing",
     {calm(0, Action::kNone), calm(30000, Action::kNone), calm(59000, Action::kNone)}},
    {"a look that is not calm starts the hold again",
     {calm(0, Action::kNone), with_avg10(calm(40000, Action::kNone), 200), calm(50000, Action::kNone),
      calm(100000, Action::kNone), calm(110000, Action::kOffline)}},
    {"a refused offline backs off, doubling up to the longest wait; a success resets it",
     {calm(0, Action::kNone), calm(60000, Action::kOffline, Outcome::kRefused), calm(62000, Action::kNone),
      calm(359999, Action::kNone), calm(360000, Action::kOffline, Outcome::kNoAnswer),
      calm(959999, Action::kNone), calm(960000, Action::kOffline, Outcome::kRefused),
      calm(1959999, Action::kNone), calm(1960000, Action::kOffline, Outcome::kRefused),
      calm(2959999, Action::kNone), calm(2960000, Action::kOffline, Outcome::kDone),
      calm(3020000, Action::kOffline, Outcome::kRefused), calm(3319999, Action::kNone),
      calm(3320000, Action::kOffline)}},
    {"a trigger: the critical state first, then one segment back per look while pressure lasts",
     {trigger(0, Action::kEnterCritical), trigger(0, Action::kOnline), trigger(1000, Action::kOnline, 1),
      trigger(2000, Action::kNone, 0)}},
    {"calm again: the critical state is left, and the hold starts from there",
     {trigger(0, Action::kEnterCritical), trigger(0, Action::kOnline), calm(2000, Action::kExitCritical),
      calm(2000, Action::kNone), calm(61999, Action::kNone), calm(62000, Action::kOffline)}},
    {"pressure that is neither a trigger nor calm keeps the veto",
     {trigger(0, Action::kEnterCritical), trigger(0, Action::kOnline),
      with_avg10(calm(2000, Action::kNone), 200), with_avg10(calm(4000, Action::kNone), 200),
      calm(6000, Action::kExitCritical)}},
    {"SIGTERM mid-pressure: the critical state is left; without one, nothing",
     {trigger(0, Action::kEnterCritical), trigger(0, Action::kOnline), stopping(trigger(500, Action::kExitCritical)),
      stopping(trigger(500, Action::kNone))}},
    {"SIGTERM when calm for long: no request",
     {calm(0, Action::kNone), stopping(calm(90000, Action::kNone))}},
    {"some avg10 at the pressure line is pressure without a trigger (the timer fallback)",
     {with_avg10(calm(0, Action::kEnterCritical), 500), with_avg10(calm(0, Action::kNone), 499)}},
    {"MemAvailable under the online floor is pressure; between the floors, neither",
     {with_available(calm(0, Action::kEnterCritical), 767 * kMb), with_available(calm(2000, Action::kNone), 768 * kMb),
      with_available(calm(4000, Action::kNone), 1536 * kMb), with_available(calm(6000, Action::kExitCritical), 1537 * kMb)}},
    {"a figure that cannot be read is never calm",
     {with_avg10(calm(0, Action::kNone), std::nullopt), with_avg10(calm(60000, Action::kNone), std::nullopt),
      with_available(calm(120000, Action::kNone), std::nullopt), calm(130000, Action::kNone),
      calm(190000, Action::kOffline)}},
    {"nothing online: no offline request; nothing offline under pressure: only the state",
     {[] { Look l = calm(0, Action::kNone); l.online = 0; l.offline = 8; return l; }(),
      [] { Look l = calm(60000, Action::kNone); l.online = 0; l.offline = 8; return l; }(),
      trigger(70000, Action::kEnterCritical, 0), trigger(70000, Action::kNone, 0)}},
    {"a segment an offline left part-way is brought back under pressure",
     {[] { Look l = trigger(0, Action::kEnterCritical, 0); l.partly_offline = 1; return l; }(),
      [] { Look l = trigger(0, Action::kOnline, 0); l.partly_offline = 1; return l; }()}},
    {"a refused online is not asked for again before the next regular look",
     {trigger(0, Action::kEnterCritical), with_outcome(trigger(0, Action::kOnline), Outcome::kRefused),
      trigger(1999, Action::kNone), trigger(2000, Action::kOnline)}},
    {"a refused stateEnter: the source is in a state already, which stateExit clears",
     {with_outcome(trigger(0, Action::kEnterCritical), Outcome::kRefused), trigger(0, Action::kOnline),
      calm(2000, Action::kExitCritical)}},
    {"a stateEnter without answer is tried again at the next look",
     {with_outcome(trigger(0, Action::kEnterCritical), Outcome::kNoAnswer), trigger(1000, Action::kEnterCritical)}},
};

// googletest finds this by argument-dependent lookup and shows the sentence in place of the bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Policy : public testing::TestWithParam<Case> {};

// Replays one case: decide on the figures, compare the action, keep the returned state, then
// record how the action went.
TEST_P(Policy, Decides) {
  const Thresholds t = thresholds();
  // A fresh state for each case, declared outside the loop so that it carries over from look to
  // look.
  PolicyState state;
  int n = 0;
  for (const Look& look : GetParam().looks) {
    Figures f;
    f.now_ms = look.now_ms;
    f.triggered = look.triggered;
    f.some_avg10 = look.avg10;
    f.mem_available_kb = look.available_kb;
    f.online_segments = look.online;
    f.offline_segments = look.offline;
    f.partly_offline_segments = look.partly_offline;
    f.stopping = look.stopping;
    const Step step = decide(state, f, t);
    // The names make a failure readable, and the std::string on one side makes this a comparison
    // of text, not of pointers. A mismatch does not end the case.
    EXPECT_EQ(action_name(step.action), std::string(action_name(look.want)))
        << GetParam().name << ": look " << n << " at " << look.now_ms << " ms";
    // Kept even when there is nothing to do: a calm look that gives kNone is where the hold
    // starts, and record() is not called for it.
    state = step.state;
    // Records the action that was decided, not the one wanted, so after a mismatch the later looks
    // follow the policy's own path.
    if (step.action != Action::kNone) state = record(state, step.action, look.outcome, look.now_ms, t);
    ++n;
  }
}

// Test names may hold only letters, digits and underscores, so the sentences in kCases cannot
// serve; the suffix is the index, which shifts when a case is inserted.
INSTANTIATE_TEST_SUITE_P(Table, Policy, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& info) {
  return "case" + std::to_string(info.index);
});

}  // namespace
