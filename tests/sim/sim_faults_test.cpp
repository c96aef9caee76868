// Faults a block's files or the statistics files can be given, preset in the
// description or set and cleared through sim-control.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

namespace pasr_test {
namespace {

using namespace sim_units;
using Clock = std::chrono::steady_clock;

// A block's command has at least three words, since the test reads words[2] from it as the kind of
// fault; a statistics file's needs two. The access described by file and word must succeed on the
// device while the fault is clear.
struct FaultCase {
  const char* name;
  std::string command;  // sets the fault on block 40 (or a statistics file)
  std::string file;     // the file that shows it
  std::string word;     // written to it ("offline" to an online block 40, "online" to an offline one), or "" to read it
  int error;            // what the reader or writer gets
  std::string text;     // what a read gives when error is 0
};

// GoogleTest finds this by argument lookup in the namespace of FaultCase and prints the row's
// name; otherwise it would dump the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class SimFault : public testing::TestWithParam<FaultCase> {};

// Set, shown, cleared: by its kind, then set again and cleared with the
// rest of its block's (or with every fault, for a statistics file).
TEST_P(SimFault, ShowsUntilCleared) {
  const FaultCase& c = GetParam();
  SimMount sim;
  // hotplug_allocated_bytes adds the allocated_bytes file that the HotplugAllocatedUnreadable row
  // reads.
  PASR_START_SIM(sim, DeviceJson::phone().set("hotplug_allocated_bytes", true));
  const bool online_write = c.word == "online";
  // A write that succeeds changes block 40, so undo puts back the state that the next attempt
  // starts from.
  const std::string undo = online_write ? "offline" : "online_movable";
  if (online_write) {
    ASSERT_EQ(write_path(sim.path(state_file(40)), "offline"), 0);
  }
  auto attempt = [&] {
    if (c.word.empty()) return read_path(sim.path(c.file));
    return ReadResult{write_path(sim.path(c.file), c.word), ""};
  };
  // The same access has to work before the fault is set, or a later error would prove nothing. Its
  // text is also what a read must give again after each clear.
  const ReadResult healthy = attempt();
  ASSERT_EQ(healthy.error, 0);
  if (!c.word.empty()) {
    ASSERT_EQ(write_path(sim.path(c.file), undo), 0);
  }

  const std::vector<std::string> words = [&] {
    std::istringstream in(c.command);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
  }();
  const bool statistics = words[1] == "meminfo" || words[1] == "zoneinfo";
  // For example, fault 40 refuse_write is undone by clear 40 refuse_write in the first round and
  // by clear 40 in the second; fault meminfo unreadable by clear meminfo and then clear all.
  const std::string clears[] = {statistics ? "clear " + words[1] : "clear 40 " + words[2],
                                statistics ? "clear all" : "clear 40"};
  for (const std::string& clear : clears) {
    SCOPED_TRACE(clear);
    sim.control(c.command);
    const ReadResult faulty = attempt();
    EXPECT_EQ(faulty.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(faulty.text, c.text);
    }
    // A refused write must leave the block as it was: a refused online still reads offline.
    if (!c.word.empty()) {
      EXPECT_EQ(sim.read(state_file(40)), online_write ? "offline\n" : "online\n");
    }
    EXPECT_GE(sim.state()["counters"]["faults_hit"], 1);

    sim.control(clear);
    const ReadResult cleared = attempt();
    EXPECT_EQ(cleared.error, 0);
    if (c.word.empty()) {
      EXPECT_EQ(cleared.text, healthy.text);
    } else {
      ASSERT_EQ(write_path(sim.path(c.file), undo), 0);
    }
  }
}

// The names become parts of test names, so they must be unique and hold letters, digits or
// underscores. The text after state_text runs to the end of the command: on line ? keeps its
// spaces and is read back with a newline added.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SimFault,
    testing::Values(
        FaultCase{"RefuseWrite", "fault 40 refuse_write", state_file(40), "offline", EBUSY, ""},
        FaultCase{"RefuseOnlineWrite", "fault 40 refuse_write", state_file(40), "online", EBUSY, ""},
        FaultCase{"StateUnreadable", "fault 40 state_unreadable", state_file(40), "", EIO, ""},
        FaultCase{"StateStuckGoingOffline", "fault 40 state_text going-offline", state_file(40), "", 0,
                  "going-offline\n"},
        FaultCase{"StateGarbage", "fault 40 state_text on line ?", state_file(40), "", 0, "on line ?\n"},
        FaultCase{"AllocatedUnreadable", "fault 40 allocated_unreadable", allocated_file(40), "", EIO, ""},
        FaultCase{"HotplugAllocatedUnreadable", "fault 40 allocated_unreadable",
                  memory_dir(40) + "/allocated_bytes", "", EIO, ""},
        FaultCase{"MeminfoUnreadable", "fault meminfo unreadable", "proc/meminfo", "", EIO, ""},
        FaultCase{"ZoneinfoUnreadable", "fault zoneinfo unreadable", "proc/zoneinfo", "", EIO, ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(SimFaults, AllocatedReadsTakeTheirDelay) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(41, "allocated_delay_ms", 60));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(sim.read(allocated_file(41)), std::to_string(75_MiB) + "\n");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
  // The array holds the blocks that exist, and the phone lacks 12 and 13, so block 41 is entry 41
  // - 2 = 39.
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
  // One control text carries three commands, one to a line. Blocks 40 and 41 get two faults and
  // one, so a clear that reaches too far shows.
  sim.control("fault 40 refuse_write\nfault 40 state_text garbage\nfault 41 state_unreadable");

  sim.control("clear 40 state_text");
  EXPECT_EQ(sim.read(state_file(40)), "online\n");
  EXPECT_EQ(write_path(sim.path(state_file(40)), "offline"), EBUSY);

  sim.control("clear all");
  // clear all reaches the faults of both blocks: the write that was refused above now succeeds,
  // and block 41 reads again.
  EXPECT_EQ(write_path(sim.path(state_file(40)), "offline"), 0);
  EXPECT_EQ(sim.read(state_file(41)), "online\n");
}

}  // namespace
}  // namespace pasr_test
