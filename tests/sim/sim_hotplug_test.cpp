// State writes: the words taken, refusals, migration of allocated bytes,
// the counters that follow, and the zone a block comes back online in.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace pasr_test {
namespace {

using namespace sim_units;
using namespace std::chrono_literals;

// Runs the simulated device through memory block state changes and checks what its files and
// counters report afterwards. Each test mounts its own device, writes a word to a block's state
// file, then reads back the block's files, meminfo, zoneinfo or the JSON from state(). Snapshots
// taken before a write serve as the baseline for those taken after it, so they must be read first.
// The last part is a table of cases run through one parameterised test, which takes a block
// offline and back online and compares the zone it lands in.
constexpr int64_t kBlockPages = 32768;  // 128 MiB

// The file holds a decimal byte count and a newline; stoull stops at the newline and throws if
// there is no number to read.
uint64_t allocated_of(const SimMount& sim, uint64_t block) {
  return std::stoull(sim.read(allocated_file(block)));
}

TEST(SimHotplug, StateWordsAreTakenAsSysfsTakesThem) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  struct Case {
    std::string offline_word;
    std::string online_word;
    const char* zone_after;
  };
  // The explicit lengths keep the terminating NUL in the string: "offline" is 7 letters, so 8
  // bytes include it. Built from the literal alone, the string would end before the NUL and repeat
  // the bare-word case.
  const Case cases[] = {
      {std::string("offline\0", 8), std::string("online\0", 7), "Movable\n"},
      {"offline\n", "online\n", "Movable\n"},
      {"offline", "online", "Movable\n"},
      {"offline", "online_kernel\n", "Normal\n"},
      {"offline", "online_movable", "Movable\n"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the NUL and the newline, so cases that differ only in their last byte
    // can be told apart in a failure.
    SCOPED_TRACE(testing::PrintToString(c.offline_word) + " / " + testing::PrintToString(c.online_word));
    const int fd = open(sim.path(state_file(60)).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // A raw write is used here to check the returned count: the whole length must be consumed,
    // terminator included. write_path reports just 0 or an errno value.
    EXPECT_EQ(write(fd, c.offline_word.data(), c.offline_word.size()),
              static_cast<ssize_t>(c.offline_word.size()));
    close(fd);
    EXPECT_EQ(sim.read(state_file(60)), "offline\n");
    EXPECT_EQ(write_path(sim.path(state_file(60)), c.online_word), 0);
    EXPECT_EQ(sim.read(state_file(60)), "online\n");
    // Block 60 lies inside the Movable span, which runs up to block 63, so a plain "online" brings
    // it back as Movable; only online_kernel overrides that here.
    EXPECT_EQ(sim.read(valid_zones_file(60)), c.zone_after);
    if (std::string(c.zone_after) == "Normal\n") {
      // Back to the Movable zone for the next case.
      ASSERT_EQ(write_path(sim.path(state_file(60)), "offline"), 0);
      // Names the zone outright, so the next case starts from a Movable block whatever a plain
      // "online" would choose.
      ASSERT_EQ(write_path(sim.path(state_file(60)), "online_movable"), 0);
    }
  }
  // Five cases with two writes each make 10, and the online_kernel case adds two more to restore
  // the block.
  EXPECT_EQ(sim.state()["counters"]["state_writes"], 12);
}

TEST(SimHotplug, RefusesTheStateItHasUnknownWordsAndPinnedBlocks) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  // This write succeeds and so stays out of the refusal count; it makes the later "offline" to
  // block 63 a request for the state it already has.
  ASSERT_EQ(write_path(sim.path(state_file(63)), "offline"), 0);

  EXPECT_EQ(write_path(sim.path(state_file(40)), "online"), EINVAL);
  EXPECT_EQ(write_path(sim.path(state_file(40)), "online_movable"), EINVAL);
  EXPECT_EQ(write_path(sim.path(state_file(63)), "offline\n"), EINVAL);
  // One trailing newline is accepted, two are not, and neither case nor leading space is forgiven.
  // Block 40 is online, so a word wrongly read as "offline" would succeed and show up here.
  for (const std::string word : {"bogus", "Offline", "offline now", "offline\n\n", " offline"}) {
    EXPECT_EQ(write_path(sim.path(state_file(40)), word), EINVAL) << word;
  }
  // DMA32 blocks hold reserved memory, Normal blocks 8..23 kernel memory.
  EXPECT_EQ(write_path(sim.path(state_file(0)), "offline"), EBUSY);
  EXPECT_EQ(write_path(sim.path(state_file(9)), "offline"), EBUSY);

  EXPECT_EQ(sim.read(state_file(40)), "online\n");
  EXPECT_EQ(sim.read(state_file(63)), "offline\n");
  EXPECT_EQ(sim.read(state_file(0)), "online\n");
  EXPECT_EQ(sim.read(state_file(9)), "online\n");
  // Three writes asking for the current state, five unknown words and two pinned blocks: EINVAL
  // and EBUSY refusals count alike.
  EXPECT_EQ(sim.state()["counters"]["refused_writes"], 10);
}

TEST(SimHotplug, OfflineMovesTheBytesAndShrinksTheZone) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string meminfo_before = sim.read("proc/meminfo");
  const ZoneValues before = parse_zoneinfo(sim.read("proc/zoneinfo"));

  // 8 MiB move into block 32, the first Movable block with room.
  ASSERT_EQ(write_path(sim.path(state_file(56)), "offline"), 0);
  EXPECT_EQ(allocated_of(sim, 56), 0u);
  // Block 32 held 100 MiB and takes all 8 MiB. Block 33 also had room but keeps its 90 MiB, which
  // shows that blocks are filled in order and not evenly.
  EXPECT_EQ(allocated_of(sim, 32), 108_MiB);
  EXPECT_EQ(allocated_of(sim, 33), 90_MiB);
  EXPECT_EQ(sim.read(valid_zones_file(56)), "Movable Normal\n");

  const std::string meminfo = sim.read("proc/meminfo");
  const ZoneValues after = parse_zoneinfo(sim.read("proc/zoneinfo"));
  // One block is 32768 pages of 4 kB, which is 131072 kB.
  EXPECT_EQ(meminfo_kb(meminfo, "MemTotal"), meminfo_kb(meminfo_before, "MemTotal") - 131072);
  // The block's free pages go with it; its bytes now take room elsewhere.
  EXPECT_EQ(meminfo_kb(meminfo, "MemFree"), meminfo_kb(meminfo_before, "MemFree") - 131072);
  const auto& movable = after.at("Movable");
  const auto& movable_before = before.at("Movable");
  EXPECT_EQ(movable.at("managed"), movable_before.at("managed") - kBlockPages);
  EXPECT_EQ(movable.at("present"), movable_before.at("present") - kBlockPages);
  EXPECT_EQ(movable.at("spanned"), movable_before.at("spanned"));  // 56 lies inside the span
  // Block 56 had 120 MiB free, and its 8 MiB now use free pages in block 32, so the zone loses 128
  // MiB of free memory: a full block's worth of pages.
  EXPECT_EQ(movable.at("free"), movable_before.at("free") - kBlockPages);
  EXPECT_EQ(movable.at("nr_free_pages"), movable.at("free"));
  EXPECT_LT(movable.at("low"), movable_before.at("low"));
  EXPECT_LT(movable.at("high"), movable_before.at("high"));
  // Compares the whole zone at once: the bytes found room within Movable, so nothing in Normal may
  // change.
  EXPECT_EQ(after.at("Normal"), before.at("Normal"));

  // The last block: the zone no longer spans it.
  ASSERT_EQ(write_path(sim.path(state_file(63)), "offline"), 0);
  const ZoneValues edge = parse_zoneinfo(sim.read("proc/zoneinfo"));
  // Measured against the first snapshot, yet only one block shorter: block 56 is still a hole
  // inside the span, and only the loss of block 63 moves the end.
  EXPECT_EQ(edge.at("Movable").at("spanned"), movable_before.at("spanned") - kBlockPages);
  EXPECT_EQ(edge.at("Movable").at("start_pfn"), 32 * kBlockPages);
  // Block 63 is now outside the Movable span, so Normal is listed first, while block 56, still
  // inside it, lists Movable first.
  EXPECT_EQ(sim.read(valid_zones_file(63)), "Normal Movable\n");
  EXPECT_EQ(sim.state()["counters"]["offlined"], 2);
}

TEST(SimHotplug, WatermarksFollowTheManagedPages) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson()
                          .blocks(0, 4, "DMA32")
                          .blocks(4, 8, "Normal")
                          .blocks(12, 8, "Movable")
                          .set("min_free_kbytes", 16384));
  const ZoneValues before = parse_zoneinfo(sim.read("proc/zoneinfo"));
  // Takes one block from Normal (4..11) and one from Movable (12..19), leaving DMA32 untouched so
  // that its new share comes only from the smaller total.
  ASSERT_EQ(write_path(sim.path(state_file(6)), "offline"), 0);
  ASSERT_EQ(write_path(sim.path(state_file(14)), "offline"), 0);
  const ZoneValues after = parse_zoneinfo(sim.read("proc/zoneinfo"));

  // The kernel zones share min_free_kbytes (4096 pages) by managed pages.
  for (const ZoneValues* zones : {&before, &after}) {
    // Each share is rounded down, so the sum can fall a page short: 1365 + 2730 = 4095 before,
    // 1489 + 2606 = 4095 after.
    EXPECT_NEAR(zones->at("DMA32").at("min") + zones->at("Normal").at("min"), 4096, 1);
  }
  EXPECT_EQ(before.at("DMA32").at("min"), 4096 * 4 / 12);
  // DMA32 keeps its 4 blocks, but the kernel zones now have 11 instead of 12, so its min rises
  // from 1365 to 1489 pages.
  EXPECT_EQ(after.at("DMA32").at("min"), 4096 * 4 / 11);
  EXPECT_EQ(after.at("Normal").at("min"), 4096 * 7 / 11);
  EXPECT_LT(after.at("Normal").at("low"), before.at("Normal").at("low"));
  EXPECT_EQ(after.at("Normal").at("managed"), 7 * kBlockPages);
  // Seven blocks are 229376 pages, and 229376 / 1024 = 224, which the cap cuts to 128. Eight
  // blocks gave 256 and hit the same cap, so the lower high mark checked next cannot come from
  // min.
  EXPECT_EQ(after.at("Movable").at("min"), 128);  // managed / 1024, at most 128
  EXPECT_LT(after.at("Movable").at("high"), before.at("Movable").at("high"));
}

TEST(SimHotplug, MigrationFillsMovableThenNormalFilePagesFirst) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson()
                          .blocks(0, 1, "Normal")
                          .blocks(1, 3, "Movable")
                          .allocated(1, 100_MiB)
                          .allocated(2, 120_MiB)
                          .allocated(3, 40_MiB)
                          .file(3, 10_MiB));
  ASSERT_EQ(write_path(sim.path(state_file(3)), "offline"), 0);

  const nlohmann::json blocks = sim.state()["blocks"];
  // Block 1 has 28 MiB of room and takes the 10 MiB of file pages first, then 18 MiB of the other
  // 30. Block 2 takes 8 MiB, and the last 4 MiB spill into the Normal block.
  EXPECT_EQ(blocks[1]["allocated"], 128_MiB);
  EXPECT_EQ(blocks[1]["file"], 10_MiB);
  EXPECT_EQ(blocks[2]["allocated"], 128_MiB);
  EXPECT_EQ(blocks[2]["file"], 0);
  EXPECT_EQ(blocks[0]["allocated"], 4_MiB);
  EXPECT_EQ(blocks[3]["allocated"], 0);
}

TEST(SimHotplug, MigrationDropsPageCacheWhenRoomIsShort) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson()
                          .blocks(0, 1, "Normal")
                          .blocks(1, 2, "Movable")
                          .allocated(0, 128_MiB)
                          .file(0, 64_MiB)
                          .allocated(1, 128_MiB)
                          .allocated(2, 32_MiB));
  ASSERT_EQ(write_path(sim.path(state_file(2)), "offline"), 0);

  const nlohmann::json blocks = sim.state()["blocks"];
  EXPECT_EQ(blocks[0]["allocated"], 128_MiB);
  // Every other block is full, so 32 MiB of block 0's 64 MiB page cache is dropped and the 32 MiB
  // from block 2 takes its place. The allocated total therefore stays at 128 MiB while the file
  // part halves.
  EXPECT_EQ(blocks[0]["file"], 32_MiB);
  EXPECT_EQ(blocks[1]["allocated"], 128_MiB);
  EXPECT_EQ(sim.state()["meminfo"]["mem_free_kb"], 0);
}

TEST(SimHotplug, OfflineWaitsUntilTheBytesFit) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson()
                          .blocks(0, 1, "Normal")
                          .blocks(1, 2, "Movable")
                          .allocated(0, 128_MiB)
                          .allocated(1, 128_MiB)
                          .allocated(2, 32_MiB));
  // The write blocks until there is room, so it needs a thread of its own while this one reads the
  // device and then frees memory.
  std::future<int> offline = std::async(std::launch::async, [&] {
    return write_path(sim.path(state_file(2)), std::string("offline\0", 8));
  });
  ASSERT_TRUE(eventually([&] { return read_path(sim.path(state_file(2))).text == "going-offline\n"; }));
  // Readers are served while the write waits.
  EXPECT_EQ(sim.read(valid_zones_file(2)), "Movable Normal\n");
  EXPECT_NE(meminfo_kb(sim.read("proc/meminfo"), "MemTotal"), -1);
  EXPECT_EQ(sim.state()["blocks"][2]["state"], "going-offline");
  // Still pending after 100 ms: the write is waiting, not merely slow to return.
  EXPECT_EQ(offline.wait_for(100ms), std::future_status::timeout);

  // Sets block 0 to 64 MiB allocated, which makes 64 MiB of room. The waiting 32 MiB then move in,
  // giving the 96 MiB checked below. This must come before get(), which blocks until the write
  // returns.
  sim.control("allocated 0 64M");
  EXPECT_EQ(offline.get(), 0);
  EXPECT_EQ(sim.read(state_file(2)), "offline\n");
  EXPECT_EQ(allocated_of(sim, 0), 96_MiB);
}

// One row of the table. valid_zones_offline is the full file text with its newline, while
// zone_after is the bare zone name, to which the test adds the newline.
struct OnlineCase {
  const char* name;
  bool overlapping;  // a Normal block above the Movable ones
  std::string policy;
  uint64_t block;
  std::string word;
  std::string valid_zones_offline;
  std::string zone_after;
};

void PrintTo(const OnlineCase& c, std::ostream* out) { *out << c.name; }

// Normal 0..3 and Movable 4..7; an overlapping case adds a Normal block 9,
// so that the Normal span covers the Movable blocks too.
DeviceJson online_device(const OnlineCase& c) {
  DeviceJson device = DeviceJson().blocks(0, 4, "Normal").blocks(4, 4, "Movable").online_policy(c.policy);
  // Normal then spans 0..9 although 4..7 are Movable, so block 5 lies in both spans at once.
  if (c.overlapping) device.blocks(9, 1, "Normal");
  return device;
}

class SimOnlineZone : public testing::TestWithParam<OnlineCase> {};

TEST_P(SimOnlineZone, BlockComesBackInTheZoneTheKernelChooses) {
  const OnlineCase& c = GetParam();
  SimMount sim;
  PASR_START_SIM(sim, online_device(c));
  const int64_t total = meminfo_kb(sim.read("proc/meminfo"), "MemTotal");
  // Gives the block bytes that must move out, so that reading 0 after it returns shows that they
  // do not come back with it.
  sim.control("allocated " + std::to_string(c.block) + " 64M");

  ASSERT_EQ(write_path(sim.path(state_file(c.block)), "offline"), 0);
  EXPECT_EQ(sim.read(valid_zones_file(c.block)), c.valid_zones_offline);
  ASSERT_EQ(write_path(sim.path(state_file(c.block)), c.word), 0);
  EXPECT_EQ(sim.read(valid_zones_file(c.block)), c.zone_after + "\n");
  EXPECT_EQ(sim.read(allocated_file(c.block)), "0\n");  // back empty
  EXPECT_EQ(meminfo_kb(sim.read("proc/meminfo"), "MemTotal"), total);
}

// For a plain "online", the first zone listed while offline is the one the block gets. Block 7
// offline leaves Movable spanning 4..6, so it is in neither span: default picks Normal,
// movable_node picks Movable. Block 2 is inside Normal alone and stays Normal under both policies.
// online_movable and online_kernel take the named zone even where it is listed second.
INSTANTIATE_TEST_SUITE_P(
    Policies, SimOnlineZone,
    testing::Values(
        OnlineCase{"EdgeOfMovable", false, "default", 7, "online", "Normal Movable\n", "Normal"},
        OnlineCase{"EdgeOfMovableMovableNode", false, "movable_node", 7, "online", "Movable Normal\n", "Movable"},
        OnlineCase{"EdgeOfNormalMovableNode", false, "movable_node", 3, "online", "Movable Normal\n", "Movable"},
        OnlineCase{"InsideMovable", false, "default", 5, "online", "Movable Normal\n", "Movable"},
        OnlineCase{"InsideMovableMovableNode", false, "movable_node", 5, "online", "Movable Normal\n", "Movable"},
        OnlineCase{"InsideNormal", false, "default", 2, "online", "Normal Movable\n", "Normal"},
        OnlineCase{"InsideNormalMovableNode", false, "movable_node", 2, "online", "Normal Movable\n", "Normal"},
        OnlineCase{"InBothSpans", true, "default", 5, "online", "Normal Movable\n", "Normal"},
        OnlineCase{"InBothSpansMovableNode", true, "movable_node", 5, "online", "Movable Normal\n", "Movable"},
        OnlineCase{"MovableAsked", false, "default", 7, "online_movable", "Normal Movable\n", "Movable"},
        OnlineCase{"KernelAsked", false, "default", 5, "online_kernel", "Movable Normal\n", "Normal"}),
    [](const testing::TestParamInfo<OnlineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pasr_test
