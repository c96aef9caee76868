// /proc/pressure/memory of the simulated device: the lines the kernel
// prints, set through sim-control (its triggers: sim_trigger_test.cpp).

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <thread>

namespace pasr_test {
namespace {

TEST(SimPressure, LinesSetThroughSimControlAndTotalsThatGrow) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  EXPECT_EQ(sim.read("proc/pressure/memory"),
            "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
            "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");

  // A single number fills all three averages, while three numbers set avg10, avg60 and avg300 in
  // that order: 1 2.25 100.00 prints as 1.00, 2.25 and 100.00.
  sim.control("pressure some 12.5");
  sim.control("pressure full 1 2.25 100.00");
  // The total counts microseconds: 12.5 % of 50 ms is 6250. A sleep may last longer, so the check
  // below is a lower bound.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Kept in a named string because the match results hold iterators into it and are read again
  // further down.
  const std::string text = sim.read("proc/pressure/memory");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("some avg10=12.50 avg60=12.50 avg300=12.50 total=(\\d+)\n"
                                                   "full avg10=1.00 avg60=2.25 avg300=100.00 total=(\\d+)\n")))
      << text;
  // 12.5 % of at least 50 ms stalled.
  EXPECT_GE(std::stoull(m[1]), 6250u);
  // A rate of 0 clears the averages but must keep the total gathered so far.
  sim.control("pressure some 0");
  const std::string later = sim.read("proc/pressure/memory");
  std::smatch n;
  // Searched rather than matched whole, since the full line still follows the some line.
  ASSERT_TRUE(std::regex_search(later, n, std::regex("^some avg10=0.00 avg60=0.00 avg300=0.00 total=(\\d+)\n")));
  EXPECT_GE(std::stoull(n[1]), std::stoull(m[1])) << "a total never goes back";

  // One or three numbers are taken, so two are refused as a form error; 1 2 x has the right count
  // and fails on its third value instead.
  const std::pair<std::string, std::string> refused[] = {
      {"pressure some", "pressure some: expected \"pressure some|full AVG10 [AVG60 AVG300]\""},
      {"pressure half 1", "pressure half 1: expected \"pressure some|full AVG10 [AVG60 AVG300]\""},
      {"pressure some 1 2", "pressure some 1 2: expected \"pressure some|full AVG10 [AVG60 AVG300]\""},
      {"pressure some 100.01", "pressure some 100.01: bad percentage \"100.01\" (0 to 100, at most two decimals)"},
      {"pressure some 1.234", "pressure some 1.234: bad percentage \"1.234\" (0 to 100, at most two decimals)"},
      {"pressure some 5.", "pressure some 5.: bad percentage \"5.\" (0 to 100, at most two decimals)"},
      {"pressure some -1", "pressure some -1: bad percentage \"-1\" (0 to 100, at most two decimals)"},
      {"pressure full 1 2 x", "pressure full 1 2 x: bad percentage \"x\" (0 to 100, at most two decimals)"},
  };
  for (const auto& [command, reason] : refused) {
    EXPECT_EQ(write_path(sim.path("sim-control"), command), EINVAL) << command;
    EXPECT_EQ(sim.state()["last_error"], reason);
  }
}

}  // namespace
}  // namespace pasr_test
