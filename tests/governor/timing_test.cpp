// When the governor looks and how long it sleeps: functions of the time.

#include "governor/timing.h"

#include <gtest/gtest.h>

#include <climits>

using namespace pasr_governor;

// The times are in milliseconds but the window is in microseconds. The end is exclusive: fired at
// 5000 with a window of 1000000 us, the trigger counts at 5999 and no longer at 6000. No `last`
// means that it has not fired.
TEST(Timing, AFiredTriggerCountsAsPressureForOneWindow) {
  const struct {
    uint64_t now;
    std::optional<uint64_t> last;
    uint32_t window_us;
    bool counts;
  } cases[] = {
      {5000, std::nullopt, 1000000, false},
      {5000, 5000, 1000000, true},
      {5999, 5000, 1000000, true},
      {6000, 5000, 1000000, false},
      {9000, 5000, 1000000, false},
      {5499, 5000, 500000, true},
      {5500, 5000, 500000, false},
      {14999, 5000, 10000000, true},
      {4000, 5000, 1000000, false},  // a clock that went back counts nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trigger_counts(c.now, c.last, c.window_us), c.counts)
        << "now " << c.now << " last " << (c.last ? std::to_string(*c.last) : "none") << " window " << c.window_us;
  }
}

// poll() takes a negative timeout as no timeout at all, so an overdue look must give 0; a plain
// unsigned 1000 - 3000 would wrap. Waits beyond INT_MAX are cut to it, as INT_MAX + 1 does not fit
// an int.
TEST(Timing, ThePollTimeoutIsNeverNegative) {
  const struct {
    uint64_t now, due;
    int timeout;
  } cases[] = {
      {1000, 3000, 2000}, {1000, 1001, 1}, {1000, 1000, 0}, {3000, 1000, 0},
      {UINT64_MAX, 0, 0}, {0, UINT64_MAX, INT_MAX}, {0, uint64_t{INT_MAX} + 1, INT_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(poll_timeout_ms(c.now, c.due), c.timeout) << c.now << " -> " << c.due;
  }
}

// A calm governor with a trigger wakes for the end of its hold or for the
// safety look; anything else keeps it at the check interval.
TEST(Timing, WithATriggerACalmGovernorSleepsUntilItsHoldEndsOrTheSafetyLook) {
  Thresholds t;  // hold 60 s, check every 2 s
  Figures calm;
  calm.some_avg10 = 0;
  // Shifting by 10 turns MB into kB: 4000 MB here, and 1000 MB below for the look that is neither
  // calm nor pressure.
  calm.mem_available_kb = 4000 << 10;
  calm.online_segments = 8;
  Figures neither = calm;
  neither.mem_available_kb = 1000 << 10;
  Figures pressure = calm;
  pressure.some_avg10 = 2000;
  Figures triggered = calm;
  triggered.triggered = true;
  Figures part_way = calm;
  part_way.partly_offline_segments = 1;
  Figures all_offline = calm;
  all_offline.online_segments = 0;
  all_offline.offline_segments = 8;

  PolicyState idle;
  PolicyState holding;
  // Calm since 100000 with a hold of 60 s ends at 160000, which is before the safety look at
  // 170000.
  holding.calm_since_ms = 100000;
  PolicyState held_off = holding;
  // The back-off lasts beyond both the end of the hold and the safety look, so the safety look has
  // to win.
  held_off.offline_not_before_ms = 400000;
  PolicyState critical;
  critical.critical_held = true;
  // regular is 132000, earlier than both other times, so a wrong choice among the three shows in
  // the result.
  const uint64_t now = 130000, safety = 170000, regular = now + 2000;
  // The flags say that there is a trigger and that there is a service. With either one false, the
  // cases below expect the regular look.
  const LookPlan sleeping{true, true, safety};

  const struct {
    const char* what;
    PolicyState s;
    Figures f;
    LookPlan plan;
    uint64_t next;
  } cases[] = {
      {"the hold ends before the safety look", holding, calm, sleeping, 160000},
      {"the back-off ends after the safety look", held_off, calm, sleeping, safety},
      {"neither calm nor pressure", idle, neither, sleeping, safety},
      {"every segment offline", holding, all_offline, sleeping, safety},
      {"no trigger", holding, calm, {false, true, safety}, regular},
      {"no service", holding, calm, {true, false, safety}, regular},
      {"the critical state held", critical, calm, sleeping, regular},
      {"a trigger within its window", idle, triggered, sleeping, regular},
      {"pressure by the figures", idle, pressure, sleeping, regular},
      {"a part-way offline", holding, part_way, sleeping, regular},
  };
  // The long sleep needs both flags, no critical state, no pressure and no part-way segment. The
  // result is then the end of the hold if an offline could follow it before the safety look, and
  // the safety look otherwise.
  for (const auto& c : cases) EXPECT_EQ(next_look_ms(c.s, c.f, t, c.plan, now), c.next) << c.what;

  // A hold that ended with no offline, or a safety look overdue: the
  // regular look, not a busy loop.
  EXPECT_EQ(next_look_ms(holding, calm, t, {true, true, 900000}, 200000), 202000u);
  // The safety look was due at 100000 and it is 200000 now, so the answer is one check interval
  // on, 202000.
  EXPECT_EQ(next_look_ms(idle, calm, t, {true, true, 100000}, 200000), 202000u);
}

// Tenths are cut, not rounded: 250 gives 0.2 and 999 gives 0.9. From one second up a zero tenth is
// dropped, so 1099 gives "1 s", while below a second it stays, as in "0.0 s".
TEST(Timing, Durations) {
  const struct {
    uint64_t ms;
    const char* text;
  } cases[] = {{0, "0.0 s"}, {250, "0.2 s"}, {999, "0.9 s"}, {1000, "1 s"}, {1099, "1 s"},
               {1500, "1.5 s"}, {60000, "60 s"}, {300000, "300 s"}, {3600000, "3600 s"}};
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.ms), c.text) << c.ms;
}
