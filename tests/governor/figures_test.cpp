// The kernel texts the governor reads, the properties' percentages, and
// the residency it keeps.

#include "governor/kernel_figures.h"
#include "governor/residency.h"
#include "governor/thresholds.h"

#include <android-base/properties.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace pasr_governor;

TEST(KernelTexts, SomeAvg10AndMemAvailable) {
  const std::string psi =
      "some avg10=12.34 avg60=1.00 avg300=0.10 total=123456\n"
      "full avg10=99.99 avg60=0.00 avg300=0.00 total=1\n";
  EXPECT_EQ(parse_some_avg10(psi), 1234u);
  EXPECT_EQ(parse_some_avg10("full avg10=1.00 avg60=0.00 avg300=0.00 total=0\nsome avg10=0.05 avg60=0.00\n"), 5u);
  // Each text must give nullopt rather than a figure: no text, no "some" line, no digits, a third
  // decimal, a letter, and a "some" line without avg10.
  const struct {
    const char* text;
  } bad_psi[] = {{""}, {"full avg10=1.00 avg60=0.00\n"}, {"some avg10= avg60=0.00\n"},
                 {"some avg10=1.234 avg60=0.00\n"}, {"some avg10=x avg60=0.00\n"}, {"some avg60=1.00\n"}};
  for (const auto& c : bad_psi) EXPECT_EQ(parse_some_avg10(c.text), std::nullopt) << c.text;

  EXPECT_EQ(parse_mem_available_kb("MemTotal:        7864320 kB\nMemFree:         3296256 kB\n"
                                   "MemAvailable:    4627848 kB\nBuffers:               0 kB\n"),
            4627848u);
  EXPECT_EQ(parse_mem_available_kb("MemTotal:        7864320 kB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_available_kb("MemAvailable:    46x7848 kB\n"), std::nullopt);
  // The name has to match up to its colon; a longer name that merely begins with MemAvailable is
  // another field.
  EXPECT_EQ(parse_mem_available_kb("MemAvailableX:    4 kB\n"), std::nullopt);
}

// Runs the parsers on the running kernel's own files, where the other test uses fixed texts. The
// meminfo checks come first, so they still count on a kernel without pressure figures, where the
// rest is skipped.
TEST(KernelTexts, ThisMachinesFilesRead) {
  KeptFile meminfo(kMeminfoFile);
  const std::optional<std::string> text = meminfo.read();
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(parse_mem_available_kb(*text).has_value()) << *text;
  std::ifstream pressure("/proc/pressure/memory");
  if (!pressure) GTEST_SKIP() << "this kernel has no /proc/pressure/memory";
  KeptFile psi(kPressureFile);
  const std::optional<std::string> psi_text = psi.read();
  ASSERT_TRUE(psi_text.has_value());
  EXPECT_TRUE(parse_some_avg10(*psi_text).has_value()) << *psi_text;
}

// Four values are taken and three refused in the table, and a fourth refusal is set apart because
// its value holds a control byte. A refused value leaves its default in force and adds one problem
// that names the property, the text and the accepted range.
TEST(Properties, PercentagesAndWholeNumbersWithTheirDefaults) {
  const struct {
    const char* name;
    const char* value;
    const char* problem;  // "" when taken
  } cases[] = {
      {"ro.vendor.pasr.governor.calm_avg10", "0.5", ""},
      {"ro.vendor.pasr.governor.pressure_avg10", "12", ""},
      {"ro.vendor.pasr.governor.hold_ms", "1500", ""},
      {"ro.vendor.pasr.governor.offline_floor_mb", "2048", ""},
      {"ro.vendor.pasr.governor.trigger_window_us", "100",
       "ro.vendor.pasr.governor.trigger_window_us is '100': not a whole number from 500000 to 10000000"},
      {"ro.vendor.pasr.governor.backoff_ms", "-5",
       "ro.vendor.pasr.governor.backoff_ms is '-5': not a whole number from 1 to 86400000"},
      {"ro.vendor.pasr.governor.online_floor_mb", "1e3",
       "ro.vendor.pasr.governor.online_floor_mb is '1e3': not a whole number from 0 to 16777216"},
  };
  for (const auto& c : cases) android::base::SetProperty(c.name, c.value);
  android::base::SetProperty("ro.vendor.pasr.governor.self_refresh_uw_per_gb", "1\x1b[2J");
  std::vector<std::string> problems;
  const Settings s = read_settings(&problems);
  // Properties outlive the test body, so they are emptied before the expectations; otherwise these
  // values would reach the tests that run later.
  for (const auto& c : cases) android::base::SetProperty(c.name, "");
  android::base::SetProperty("ro.vendor.pasr.governor.self_refresh_uw_per_gb", "");

  // Percentages are kept in hundredths, so "0.5" becomes 50 and "12" becomes 1200. The floor is
  // given in MB and kept in kB: 2048 MB is 2097152 kB.
  EXPECT_EQ(s.thresholds.calm_avg10, 50u);
  EXPECT_EQ(s.thresholds.pressure_avg10, 1200u);
  EXPECT_EQ(s.thresholds.hold_ms, 1500u);
  EXPECT_EQ(s.thresholds.offline_floor_kb, 2048u << 10);
  const Thresholds defaults;
  EXPECT_EQ(s.thresholds.trigger_window_us, defaults.trigger_window_us);
  EXPECT_EQ(s.thresholds.backoff_ms, defaults.backoff_ms);
  EXPECT_EQ(s.thresholds.online_floor_kb, defaults.online_floor_kb);
  EXPECT_EQ(s.self_refresh_uw_per_gb, 0u);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          cases[4].problem,
                          cases[6].problem,  // in the order they are read
                          cases[5].problem,
                          "ro.vendor.pasr.governor.self_refresh_uw_per_gb is '1\\x1b[2J': not a whole number "
                          "from 0 to 100000000",
                      }));
}

// A pair whose upper value is set below its lower one: both take the lower
// one's value, which the log names as what runs.
TEST(Properties, AnUpperValueBelowItsLowerOneTakesTheLowerOne) {
  // The two pairs settle in opposite directions. Calm 9.00 above pressure 2.50 comes down to 2.50,
  // while a back-off maximum of 1000 below 600000 goes up to 600000.
  const std::vector<std::pair<std::string, std::string>> props = {
      {"calm_avg10", "9.00"}, {"pressure_avg10", "2.50"}, {"backoff_ms", "600000"}, {"backoff_max_ms", "1000"},
  };
  for (const auto& [name, value] : props) android::base::SetProperty("ro.vendor.pasr.governor." + name, value);
  std::vector<std::string> problems;
  const Settings s = read_settings(&problems);
  for (const auto& [name, value] : props) android::base::SetProperty("ro.vendor.pasr.governor." + name, "");

  EXPECT_EQ(problems, (std::vector<std::string>{
                          "ro.vendor.pasr.governor.calm_avg10 9.00 is above ro.vendor.pasr.governor.pressure_avg10 "
                          "2.50: using 2.50 for both",
                          "ro.vendor.pasr.governor.backoff_max_ms 1000 is below ro.vendor.pasr.governor.backoff_ms "
                          "600000: using 600000 for both",
                      }));
  // describe() shows the settled values, not the texts that were set: calm reads 2.50 and both
  // back-off figures 600000. Properties left unset appear with their defaults.
  EXPECT_EQ(describe(s),
            "trigger some 50000 1000000, pressure at some avg10 2.50, calm below 2.50, offline floor 1536 MB, online "
            "floor 768 MB, hold 60000 ms, back-off 600000 to 600000 ms, check every 2000 ms, safety look every "
            "60000 ms");
}

// Floors closer than a segment flap: the offline itself is the pressure
// that brings the segment back.
TEST(Properties, FloorsLessThanASegmentApartAreRefused) {
  const char kOn[] = "ro.vendor.pasr.governor.online_floor_mb ";
  // The gap must exceed the segment: 1000 and 1513 are 513 MB apart and pass with 512, while 1024
  // and 1536 are exactly 512 apart and fall back to the defaults. With a 1024 MB segment the
  // defaults' gap of 768 is too small as well, so the online floor becomes 1536 - 1024 - 1 = 511.
  // Inverted floors keep the offline one: 4000 - 512 = 3488, and 300 - 512 stops at 0 instead of
  // wrapping round. Equal floors count as too close, not as inverted.
  const struct {
    uint64_t online_mb, offline_mb, segment_mb;
    uint64_t want_online_mb, want_offline_mb;
    std::string problem;  // after "ro.vendor.pasr.governor.online_floor_mb "
  } cases[] = {
      {768, 1536, 512, 768, 1536, ""},
      {1000, 1513, 512, 1000, 1513, ""},
      {3800, 4000, 512, 768, 1536,
       "3800 and ro.vendor.pasr.governor.offline_floor_mb 4000 are not more than a 512 MB segment apart: using 768 "
       "and 1536"},
      {1024, 1536, 512, 768, 1536,
       "1024 and ro.vendor.pasr.governor.offline_floor_mb 1536 are not more than a 512 MB segment apart: using 768 "
       "and 1536"},
      {2000, 2000, 512, 768, 1536,
       "2000 and ro.vendor.pasr.governor.offline_floor_mb 2000 are not more than a 512 MB segment apart: using 768 "
       "and 1536"},
      // Segments larger than the defaults' gap: the online floor goes lower.
      {768, 1536, 1024, 511, 1536,
       "768 and ro.vendor.pasr.governor.offline_floor_mb 1536 are not more than a 1024 MB segment apart: using 511 "
       "and 1536"},
      {4200, 4000, 512, 3488, 4000,
       "4200 and ro.vendor.pasr.governor.offline_floor_mb 4000 are inverted: using 3488 for the online floor, a 512 "
       "MB segment below the offline floor"},
      {900, 300, 512, 0, 300,
       "900 and ro.vendor.pasr.governor.offline_floor_mb 300 are inverted: using 0 for the online floor, a 512 MB "
       "segment below the offline floor"},
  };
  for (const auto& c : cases) {
    // The floors are set straight in kB, without going through properties, so that check_floors is
    // tested alone with a chosen segment size.
    Thresholds t;
    t.online_floor_kb = c.online_mb << 10;
    t.offline_floor_kb = c.offline_mb << 10;
    std::vector<std::string> problems;
    check_floors(&t, c.segment_mb, &problems);
    EXPECT_EQ(t.online_floor_kb >> 10, c.want_online_mb) << c.online_mb << "/" << c.offline_mb;
    EXPECT_EQ(t.offline_floor_kb >> 10, c.want_offline_mb) << c.online_mb << "/" << c.offline_mb;
    // A pair that passes must leave the list empty; a corrected one adds exactly one message.
    EXPECT_EQ(problems, c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{kOn + c.problem});
  }
}

// A look can't know when a state changed, so the whole interval goes to the states given at the
// previous look. The constructor's states cover the time up to the first sample.
TEST(Residency, OfflineTimeCountsForTheStateSeenAtTheLookBefore) {
  Residency r(1000, {512, 512, 512}, {false, true, false});
  r.sample(4000, {true, true, false});     // 3 s: segment 1 offline
  r.sample(10000, {false, true, false});   // 6 s: segments 0 and 1
  // Even with no time passed, the new states replace the old ones. Had this look been ignored,
  // segment 1 would also get the next 10 s and end at 19 s instead of 9.
  r.sample(10000, {false, false, false});  // no time passed
  r.sample(20000, {false, false, true});   // 10 s: none
  EXPECT_EQ(r.offline_ms(0), 6000u);
  EXPECT_EQ(r.offline_ms(1), 9000u);
  EXPECT_EQ(r.offline_ms(2), 0u);
  // The span is 20000 - 1000 ms. "offline now" comes from the last look, so segment 2 carries it
  // with 0 s counted. A rate of 0 leaves out the energy line.
  EXPECT_EQ(r.report(0), (std::vector<std::string>{
                             "Residency over 19 s: 3 segments of 512 MB",
                             "Segment 0 offline 6 s",
                             "Segment 1 offline 9 s",
                             "Segment 2 offline 0 s (offline now)",
                             "Offline in all: 0.002 GB-hours",  // 15 s of half a GB
                         }));
  // Two segments of 2 GB offline for an hour: 4 GB-hours; at 500 uW per GB, 2 mWh.
  Residency hour(0, {2048, 2048}, {true, true});
  hour.sample(3600000, {true, true});
  EXPECT_DOUBLE_EQ(hour.gb_hours(), 4.0);
  const std::vector<std::string> lines = hour.report(500);
  // A rate above 0 adds the energy line after the total, which moves the total to the second line
  // from the end.
  EXPECT_EQ(lines.back(), "Estimated self-refresh energy saved: 2.000 mWh at 500 uW per GB");
  EXPECT_EQ(lines[lines.size() - 2], "Offline in all: 4.000 GB-hours");
}

// A driver that cuts segments of differing sizes: each counts with its own.
TEST(Residency, EachSegmentCountsWithItsOwnSize) {
  Residency r(0, {256, 512, 1024}, {false, false, true});
  r.sample(3600000, {true, false, true});  // an hour: the 1 GB segment
  r.sample(7200000, {true, false, true});  // an hour: 1 GB and 256 MB
  // The first hour gives 1 GB-hour and the second 1 + 0.25, together 2.25. The 512 MB segment
  // stays online and adds nothing.
  EXPECT_DOUBLE_EQ(r.gb_hours(), 2.25);
  const std::vector<std::string> lines = r.report(0);
  // Differing sizes are shown as smallest to largest, where equal ones give a single figure.
  EXPECT_EQ(lines.front(), "Residency over 7200 s: 3 segments of 256 to 1024 MB");
  EXPECT_EQ(lines.back(), "Offline in all: 2.250 GB-hours");
}

// The span is the time since the start, whatever the clock read then (boot
// time: days on a phone).
TEST(Residency, TheSpanIsCountedFromTheStartFarFromZero) {
  // The start is also past what 32 bits hold (4294967295), so a clock value cut to that width
  // would show up in the span.
  const uint64_t start = 5000000000;  // 58 days
  const struct {
    std::vector<uint64_t> mb;
    const char* first_line;
  } cases[] = {
      {{512, 512}, "Residency over 90 s: 2 segments of 512 MB"},
      {{256, 1024}, "Residency over 90 s: 2 segments of 256 to 1024 MB"},
      {{}, "Residency over 90 s: 0 segments"},
  };
  for (const auto& c : cases) {
    Residency r(start, c.mb, std::vector<bool>(c.mb.size(), false));
    // The extra 500 ms don't show: 90500 ms is reported as 90 s. With no segments the state list
    // is empty too, and the first line names no size.
    r.sample(start + 90500, std::vector<bool>(c.mb.size(), false));
    EXPECT_EQ(r.report(0).front(), c.first_line);
  }
}
