// The hotplug engine on the simulated device: what a kernel that refuses,
// blocks, or cannot be read answers, and the table agreeing with the device
// after every request.

#include "hotplug/block_hotplug.h"
#include "hotplug/segment_ops.h"
#include "kernel/statistics.h"
#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace pasr_test;
using namespace pasr_test::sim_units;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

// Each test gets its own simulated device and log capture. The usual path is start(), then
// requests, then a look at the captured lines, the per-block bytes and agreement(), which is empty
// when table and device match. Process-wide state is reset on both sides of a test, so no manager
// carries over into the next.
class SimEngine : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override {
    // Signal dispositions belong to the process, so a SIGALRM handler installed during a request
    // would outlive the fixture. TearDown runs before the members are destroyed, so the reset
    // happens while the device is still there.
    signal(SIGALRM, SIG_DFL);
    reset_process_state();
  }

  // Mounts the device and runs start-up on it; false when the test must end.
  bool start(const DeviceJson& device) {
    if (!sim.start(device)) return false;
    EXPECT_EQ(sysroot_set(sim.root().c_str()), 0);
    impl::pasr_manager_startup();
    // A non-fatal EXPECT is needed because gtest's ASSERT macros return void and do not compile in
    // a function returning bool; the return value below tells the caller to stop.
    EXPECT_NE(impl::g_pasr_manager, nullptr) << testing::PrintToString(lines());
    // Taking the lines drops the start-up output, so a test's first lines() holds just what its
    // own requests logged.
    lines();
    return impl::g_pasr_manager != nullptr;
  }

  Lines lines() { return take_lines(log); }
  std::vector<uint8_t> bytes(uint64_t k) {
    // One byte per block in index order, 1 for offline and 0 for online. The printed "memblock
    // states" go the other way round: one digit per segment, 1 for online.
    const impl::pasr_ddr_segment& s = impl::g_pasr_manager->ddr_segments[k];
    return std::vector<uint8_t>(s.memblocks_state.get(), s.memblocks_state.get() + s.num_memblks);
  }
  uint8_t segment_state(uint64_t k) { return impl::g_pasr_manager->ddr_segments[k].state; }
  std::string agreement() { return table_disagreement(sim.state()); }

  SimMount sim;
  pasr_host::LogCapture log;
};

}  // namespace

TEST_F(SimEngine, StartUpReportsTheGeometryOfTheDescription) {
  // start() would throw away the start-up lines, which are what this test reads, so its steps are
  // repeated here.
  if (!sim.start(DeviceJson::phone())) return;
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const Lines got = lines();
  // The figures hang together: blocks 32 to 63 are 32 blocks of 128 MB, 4096 MB in all, and at 512
  // MB or 4 blocks a segment that makes 8 segments.
  EXPECT_EQ(Lines(got.end() - 11, got.end()), (Lines{
                                                  "I System has equal segment sizes DDR.",
                                                  "D Init complete!",
                                                  "D DDR Ram size: 7680 MB",
                                                  "D Memblock size: 128 MB",
                                                  "D DDR Segment size: 512 MB",
                                                  "D Movable min free mem: 200 MB",
                                                  "D Memblock start idx: 32",
                                                  "D Memblock end idx: 63",
                                                  "D Memblocks per segments: 4 ",
                                                  "D Num DDR Segments: 8",
                                                  "D memblock states: 11111111",
                                              }));
}

TEST_F(SimEngine, DifferingSegmentSizesFromTheDriversList) {
  if (!start(DeviceJson::shipped("differing"))) return;
  const impl::pasr_manager& m = *impl::g_pasr_manager;
  ASSERT_EQ(m.num_ddr_segments, 7u);
  // Start index and block count of each segment. The runs leave no gap: 32 + 4 = 36, 36 + 4 = 40,
  // 40 + 8 = 48, and so on up to 56 + 8 = 64.
  const std::pair<uint64_t, uint16_t> expected[] = {{32, 4}, {36, 4}, {40, 8}, {48, 2}, {50, 2}, {52, 4}, {56, 8}};
  for (uint64_t k = 0; k < 7; ++k) {
    EXPECT_EQ(m.ddr_segments[k].start_idx, expected[k].first) << k;
    EXPECT_EQ(m.ddr_segments[k].num_memblks, expected[k].second) << k;
  }
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  lines();
  EXPECT_EQ(agreement(), "");
}

TEST_F(SimEngine, OfflineMovesTheLeastAllocatedSegmentsMemoryElsewhere) {
  if (!start(DeviceJson::phone())) return;
  const nlohmann::json before = sim.state();
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  const Lines got = lines();
  // Segments have 4 blocks and begin at 32, so segment 6 starts at 32 + 6 * 4 = 56.
  EXPECT_EQ(matching(got, "Segment 6 memblock"), Lines{"D Segment 6 memblock start idx 56"});
  EXPECT_EQ(matching(got, "Offlined memblock"),
            (Lines{"D Offlined memblock: 56", "D Offlined memblock: 57", "D Offlined memblock: 58",
                   "D Offlined memblock: 59"}));
  // Digits run from segment 0 at the left, so the single 0 in seventh place is segment 6.
  EXPECT_EQ(got.back(), "D memblock states: 11111101");
  EXPECT_EQ(agreement(), "");
  // The memory the segment held lives on in the online blocks.
  const nlohmann::json after = sim.state();
  uint64_t allocated_before = 0, allocated_after = 0;
  for (const auto& b : before.at("blocks")) allocated_before += b.at("allocated").get<uint64_t>();
  for (const auto& b : after.at("blocks")) allocated_after += b.at("allocated").get<uint64_t>();
  EXPECT_EQ(allocated_after, allocated_before);
  EXPECT_EQ(impl::pasr_get_block_allocated_bytes(57), 0);
}

TEST_F(SimEngine, AKernelThatRefusesTheSameStateIsReadBack) {
  if (!start(DeviceJson::phone().offline_blocks(57, 1))) return;
  // Block 57 is offline before start-up, so the kernel refuses to take it offline again. The state
  // read back already matches the request, so the block counts as done and the segment still
  // finishes as offlined.
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  const Lines got = lines();
  EXPECT_EQ(matching(got, "Memblock 57 is"), Lines{"D Memblock 57 is already in Offline state"});
  EXPECT_EQ(agreement(), "");

  // Someone else brings a block back; the service's next online finds it so.
  ASSERT_EQ(sim.read("sys/devices/system/memory/memory58/state"), "offline\n");
  {
    // This write goes past the service, so its table still holds 58 as offline while the device
    // has it online.
    FILE* state = fopen(sim.path("sys/devices/system/memory/memory58/state").c_str(), "w");
    ASSERT_NE(state, nullptr);
    fputs("online", state);
    // fputs only fills the stdio buffer; the text reaches the device when the file is closed, so a
    // refused write would show up here.
    ASSERT_EQ(fclose(state), 0);
  }
  EXPECT_EQ(impl::__attemptOnline(0, 2), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(matching(lines(), "Memblock 58"), Lines{"D Memblock 58 is already in Online state"});
  EXPECT_EQ(agreement(), "");
}

TEST_F(SimEngine, ABusyBlockStopsTheSegmentWithoutRollBack) {
  if (!start(DeviceJson::phone().fault(58, "refuse_write"))) return;
  EXPECT_EQ(impl::__attemptOffline(1, 2), PasrStatus::PASR_ERROR);
  const Lines got = lines();
  EXPECT_EQ(matching(got, "Failed to offline"), Lines{"E Failed to offline one segment"});
  EXPECT_TRUE(matching(got, "Memblock 59").empty());  // the blocks after it are not tried
  // The order is 56 to 59. The first two went offline before 58 refused, and they are left that
  // way.
  EXPECT_EQ(bytes(6), (std::vector<uint8_t>{1, 1, 0, 0}));
  // A segment that is partly offline reads 0, the same as a fully online one; the block bytes are
  // what shows the difference.
  EXPECT_EQ(segment_state(6), 0);
  EXPECT_EQ(agreement(), "");

  // All segments: the busy block fails the request, the other segments go.
  EXPECT_EQ(impl::__attemptOfflineAll(0, 2), PasrStatus::PASR_ERROR);
  EXPECT_EQ(matching(lines(), "Failed to offlined"), Lines{"E Failed to offlined some or all segments"});
  // The single-segment request stopped at 58, but this one goes on to 59 after the refusal, so 58
  // is the one block of the segment still online.
  EXPECT_EQ(bytes(6), (std::vector<uint8_t>{1, 1, 0, 1}));
  EXPECT_EQ(segment_state(6), 0);
  EXPECT_EQ(agreement(), "");
}

// The steps share one device and build on each other. The sign of the result tells the outcomes
// apart: negative when the state cannot be read beforehand, 0 when the change is confirmed,
// positive when the write went through but the state read back does not confirm it.
TEST_F(SimEngine, BlockFaults) {
  if (!start(DeviceJson::phone())) return;
  sim.control("fault 56 state_unreadable");
  EXPECT_LT(impl::pasr_offline_block(56), 0);
  EXPECT_TRUE(lines().empty());  // nothing logged, written or armed
  sim.control("clear 56");

  // The write completes, but the state read back is not plainly the one asked for.
  struct Unconfirmed {
    uint64_t block;
    std::string text;
    int32_t (*op)(uint64_t);
  };
  // The text "online offline" contains the wanted word and still must not pass, so a plain
  // substring search would be too weak a check.
  const Unconfirmed unconfirmed[] = {
      {57, "going-nowhere", impl::pasr_offline_block},
      {59, "online offline", impl::pasr_offline_block},
      {57, "offline", impl::pasr_online_block},  // 57 went offline in the first case
  };
  for (const Unconfirmed& c : unconfirmed) {
    sim.control("fault " + std::to_string(c.block) + " state_text " + c.text);
    EXPECT_GT(c.op(c.block), 0) << c.text;
    const Lines got = lines();
    EXPECT_TRUE(matching(got, "Offlined").empty() && matching(got, "Onlined").empty()) << c.text;
    sim.control("clear " + std::to_string(c.block));
  }

  sim.control("fault 58 allocated_unreadable");
  EXPECT_EQ(impl::pasr_offline_block(58), 0);
  const Lines got = lines();
  ASSERT_EQ(got.size(), 3u);
  // The failed read gives -1, which as an unsigned 64-bit number shifted right by 10 is 2^54 - 1 =
  // 18014398509481983. The figure is merely reported: the offline goes ahead and returns 0.
  EXPECT_EQ(got[0], "D Memblock 58 allocated bytes: 18014398509481983 KB");
  EXPECT_EQ(got[2], "D Offlined memblock: 58");

  sim.control("fault meminfo unreadable");
  // Losing meminfo costs two error lines, but the block still comes online and the call succeeds.
  EXPECT_EQ(impl::pasr_online_block(58), 0);
  EXPECT_EQ(lines(), (Lines{"E failed to get meminfo", "E Couldn't get meminfo", "D Onlined block: 58"}));
  sim.control("clear meminfo");
  sim.control("fault zoneinfo unreadable");
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_ERROR);  // the suitability test cannot judge
  EXPECT_EQ(matching(lines(), "Couldn't get"), Lines{"E Couldn't get zoneinfo"});
}

TEST_F(SimEngine, SlowAllocatedBytesRunOutTheSearchBudget) {
  DeviceJson device = DeviceJson::phone();
  // At 4 * 15 = 60 ms a segment, measuring all eight would take 480 ms.
  for (uint64_t block = 32; block < 64; ++block) device.fault(block, "allocated_delay_ms", 15);
  if (!start(device)) return;
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  const Lines got = lines();
  // Four blocks of 15 ms each: the budget is gone after the first segment.
  EXPECT_EQ(matching(got, "Timed out"), Lines{"D Timed out while determining candidate segment for Offline!!"});
  // Running out of time is not an error: the best candidate so far is taken. That is segment 0,
  // the only one measured, where the undelayed device yields segment 6.
  EXPECT_EQ(matching(got, "Segment 0 memblock"), Lines{"D Segment 0 memblock start idx 32"});
  EXPECT_EQ(agreement(), "");
}

TEST_F(SimEngine, OnlineAllBringsEverythingBack) {
  if (!start(DeviceJson::phone())) return;
  EXPECT_EQ(impl::__attemptOfflineAll(0, 2), PasrStatus::PASR_OFFLINED);
  lines();
  // Checked before the online request too, since that request could cover up a wrong entry left by
  // the offline one.
  EXPECT_EQ(agreement(), "");
  EXPECT_EQ(impl::__attemptOnlineAll(0, 1), PasrStatus::PASR_ONLINED);
  lines();
  EXPECT_EQ(agreement(), "");
  for (uint64_t k = 0; k < impl::g_pasr_manager->num_ddr_segments; ++k) EXPECT_EQ(segment_state(k), 0);
}

TEST_F(SimEngine, ASegmentWithAnUnreadableBlockIsNeitherChosenNorSuitable) {
  // Segment 0 reads as 4 KB beside block 33, which really holds 90 MB.
  DeviceJson device = DeviceJson::phone().allocated(32, 4_KiB).allocated(34, 0).allocated(35, 0);
  device.block_field(32, "file", 0).block_field(34, "file", 0).block_field(35, "file", 0);
  // If the failed read's -1 were simply added in, segment 0 would sum to 4096 - 1 = 4095 bytes and
  // look like the emptiest of all. The choice of segment 6 shows that it is passed over.
  if (!start(device.fault(33, "allocated_unreadable"))) return;
  EXPECT_EQ(impl::__attemptOffline(0, 1), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment 6 memblock"), Lines{"D Segment 6 memblock start idx 56"});

  // A segment turned down as unsuitable does not fail the request, unlike a block that refuses its
  // write.
  EXPECT_EQ(impl::__attemptOfflineAll(0, 2), PasrStatus::PASR_OFFLINED);
  const Lines got = lines();
  // One failed read turns the whole sum into -1, printed as 2^54 - 1 KB, instead of lowering it by
  // a byte.
  const Lines refusal = matching(got, "Segment allocd memory: 18014398509481983 KB");
  ASSERT_EQ(refusal.size(), 1u) << testing::PrintToString(got);
  EXPECT_NE(refusal[0].find("allow: false"), std::string::npos) << refusal[0];
  EXPECT_EQ(matching(got, "Segment 0 not suitable"),
            Lines{"D Segment 0 not suitable for Offline with priority Critical"});
  EXPECT_EQ(segment_state(0), 0);
  EXPECT_EQ(sim.read("sys/devices/system/memory/memory33/state"), "online\n");
  EXPECT_EQ(agreement(), "");
}

TEST_F(SimEngine, OnlineRequestsBringBackWhatAFailedOfflineLeft) {
  if (!start(DeviceJson::phone())) return;
  const uint64_t mem_total = sim.state().at("meminfo").at("mem_total_kb").get<uint64_t>();
  struct Case {
    const char* name;
    PasrStatus (*request)(uint32_t, uint32_t);
    const char* success_line;
  };
  const Case cases[] = {
      {"attemptOnline", impl::__attemptOnline, "D Successfully onlined one segment"},
      {"attemptOnlineAll", impl::__attemptOnlineAll, "D Successfully onlined all segments"},
  };
  // Both cases run on the same device, so the first has to hand it back fully online with the
  // fault cleared, or the second starts from the wrong state.
  for (const Case& c : cases) {
    sim.control("fault 58 refuse_write");
    EXPECT_EQ(impl::__attemptOffline(1, 2), PasrStatus::PASR_ERROR) << c.name;
    lines();
    ASSERT_EQ(bytes(6), (std::vector<uint8_t>{1, 1, 0, 0})) << c.name;
    // The segment state reads 0 although two blocks are offline. An online request that trusted it
    // would find nothing to do and leave 56 and 57 offline.
    ASSERT_EQ(segment_state(6), 0) << c.name;
    sim.control("clear 58");

    EXPECT_EQ(c.request(0, 1), PasrStatus::PASR_ONLINED) << c.name;
    const Lines got = lines();
    EXPECT_EQ(matching(got, "Onlined block"), (Lines{"D Onlined block: 56", "D Onlined block: 57"})) << c.name;
    // The pattern covers blocks 50 to 59, so it would also catch such a line from the neighbouring
    // segments 4 and 5. Blocks 58 and 59 never went offline, and finding them online counts as
    // success.
    EXPECT_EQ(matching(got, "Memblock 5"),
              (Lines{"D Memblock 58 is already in Online state", "D Memblock 59 is already in Online state"}))
        << c.name;
    EXPECT_EQ(matching(got, "Successfully"), Lines{c.success_line}) << c.name;
    EXPECT_EQ(bytes(6), (std::vector<uint8_t>{0, 0, 0, 0})) << c.name;
    // Offlining takes memory out of the total, so getting the first figure back shows that the
    // device regained both blocks.
    EXPECT_EQ(sim.state().at("meminfo").at("mem_total_kb").get<uint64_t>(), mem_total) << c.name;
    EXPECT_EQ(agreement(), "") << c.name;
  }
}
