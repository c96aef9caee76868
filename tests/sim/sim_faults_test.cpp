// Faults a block's files or the statistics files can be given, preset in the
// description or set and cleared through sim-control.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pasr_test {
namespace {

using namespace sim_units;
using Clock = std::chrono::steady_clock;

struct FaultCase {
  const char* name;
  std::string command;  // sets the fault on block 40 (or a statistics file)
  std::string file;     // the file that shows it
  bool write;           // by writing "offline" to it, else by reading it
  int error;            // what the reader or writer gets
  std::string text;     // what a read gives when error is 0
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class SimFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SimFault, ShowsUntilCleared) {
  const FaultCase& c = GetParam();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().set("hotplug_allocated_bytes", true));
  auto attempt = [&] {
    if (c.write) return ReadResult{write_path(sim.path(c.file), "offline"), ""};
    return read_path(sim.path(c.file));
  };
  const ReadResult healthy = attempt();
  ASSERT_EQ(healthy.error, 0);
  if (c.write) {
    ASSERT_EQ(write_path(sim.path(c.file), "online_movable"), 0);
  }

  sim.control(c.command);
  const ReadResult faulty = attempt();
  EXPECT_EQ(faulty.error, c.error);
  if (c.error == 0) {
    EXPECT_EQ(faulty.text, c.text);
  }
  if (c.write) {
    EXPECT_EQ(sim.read(state_file(40)), "online\n");
  }
  EXPECT_GE(sim.state()["counters"]["faults_hit"], 1);

  const std::string target = c.command.substr(6, c.command.find(' ', 6) - 6);
  sim.control("clear " + target);
  const ReadResult cleared = attempt();
  EXPECT_EQ(cleared.error, 0);
  if (!c.write) {
    EXPECT_EQ(cleared.text, healthy.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimFault,
    testing::Values(
        FaultCase{"RefuseWrite", "fault 40 refuse_write", state_file(40), true, EBUSY, ""},
        FaultCase{"StateUnreadable", "fault 40 state_unreadable", state_file(40), false, EIO, ""},
        FaultCase{"StateStuckGoingOffline", "fault 40 state_text going-offline", state_file(40), false, 0,
                  "going-offline\n"},
        FaultCase{"StateGarbage", "fault 40 state_text on line ?", state_file(40), false, 0, "on line ?\n"},
        FaultCase{"AllocatedUnreadable", "fault 40 allocated_unreadable", allocated_file(40), false, EIO, ""},
        FaultCase{"HotplugAllocatedUnreadable", "fault 40 allocated_unreadable",
                  memory_dir(40) + "/allocated_bytes", false, EIO, ""},
        FaultCase{"MeminfoUnreadable", "fault meminfo unreadable", "proc/meminfo", false, EIO, ""},
        FaultCase{"ZoneinfoUnreadable", "fault zoneinfo unreadable", "proc/zoneinfo", false, EIO, ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(SimFaults, AllocatedReadsTakeTheirDelay) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(41, "allocated_delay_ms", 60));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(sim.read(allocated_file(41)), std::to_string(75_MiB) + "\n");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(sim.state()["blocks"][39]["faults"], (nlohmann::json{{"allocated_delay_ms", 60}}));
}

TEST(SimFaults, ShippedFaultyDeviceHasItsFaultsPreset) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::shipped("faults"));
  EXPECT_EQ(write_path(sim.path(state_file(40)), "offline"), EBUSY);
  EXPECT_EQ(read_path(sim.path(state_file(48))).error, EIO);
  EXPECT_EQ(sim.read(state_file(52)), "going-offline\n");
  EXPECT_EQ(read_path(sim.path(allocated_file(56))).error, EIO);
  EXPECT_EQ(sim.read(allocated_file(57)), std::to_string(12_MiB) + "\n");

  const nlohmann::json blocks = sim.state()["blocks"];
  EXPECT_EQ(blocks[42]["faults"], (nlohmann::json{{"hang_write", true}}));  // block 44
  EXPECT_EQ(blocks[55]["faults"], (nlohmann::json{{"allocated_delay_ms", 20}}));  // block 57
}

TEST(SimFaults, ClearingOneKindKeepsTheOthers) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  sim.control("fault 40 refuse_write\nfault 40 state_text garbage\nfault 41 state_unreadable");

  sim.control("clear 40 state_text");
  EXPECT_EQ(sim.read(state_file(40)), "online\n");
  EXPECT_EQ(write_path(sim.path(state_file(40)), "offline"), EBUSY);

  sim.control("clear all");
  EXPECT_EQ(write_path(sim.path(state_file(40)), "offline"), 0);
  EXPECT_EQ(sim.read(state_file(41)), "online\n");
}

}  // namespace
}  // namespace pasr_test
