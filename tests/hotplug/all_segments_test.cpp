#include "hotplug/segment_ops.h"

#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"

#include <algorithm>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

class AllSegments : public EngineTest {
 protected:
  impl::pasr_ddr_segment& segment(uint64_t k) { return impl::g_pasr_manager->ddr_segments[k]; }
  std::string states() {
    std::string out;
    for (uint64_t k = 0; k < impl::g_pasr_manager->num_ddr_segments; ++k) {
      out += std::to_string(segment(k).state);
    }
    return out;
  }
};

}  // namespace

TEST_F(AllSegments, EmptyTable) {
  tree.granule(2048_MiB);  // 12 movable blocks make no whole 16-block segment
  start();
  EXPECT_EQ(impl::__attemptOfflineAll(0, 1), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(lines(), (Lines{"D Received attemptOfflineAll from 'PSI Service' pri: Low",
                            "D Successfully offlined all segments", kFreeLine}));
  EXPECT_EQ(impl::__attemptOnlineAll(1, 0), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(lines(), (Lines{"D Received attemptOnlineAll from 'POWER Service' pri: None",
                            "D Successfully onlined all segments", kFreeLine}));
}

TEST_F(AllSegments, OfflineEverySuitableSegmentThenOnlineThemAll) {
  start();
  segment(1).state = 2;
  EXPECT_EQ(impl::__attemptOfflineAll(7, 2), PasrStatus::PASR_OFFLINED);
  Lines got = lines();
  EXPECT_EQ(got.front(), "D Received attemptOfflineAll from 'Unknown' pri: Critical");
  EXPECT_EQ(matching(got, "DDR segment"), Lines{"E DDR segment under memblock 8 found to be in UNKNOWN state!!"});
  EXPECT_EQ(matching(got, "Offlined memblock").size(), 8u);
  EXPECT_EQ(Lines(got.end() - 2, got.end()), (Lines{"D Successfully offlined all segments", kFreeLine}));
  EXPECT_EQ(states(), "121");

  EXPECT_EQ(impl::__attemptOfflineAll(0, 1), PasrStatus::PASR_OFFLINED);  // nothing left to do
  EXPECT_EQ(lines(), (Lines{"D Received attemptOfflineAll from 'PSI Service' pri: Low",
                            "E DDR segment under memblock 8 found to be in UNKNOWN state!!",
                            "D Successfully offlined all segments", kFreeLine}));

  impl::g_pasr_manager->source_state[0] = {2, 1};  // critical offline does not stop it
  EXPECT_EQ(impl::__attemptOnlineAll(0, 1), PasrStatus::PASR_ONLINED);
  got = lines();
  EXPECT_EQ(matching(got, "DDR segment"), Lines{"E DDR segment under memblock 8 found to be in UNKNOWN state!!"});
  EXPECT_EQ(matching(got, "Onlined block").size(), 8u);
  EXPECT_EQ(states(), "020");
}

TEST_F(AllSegments, UnsuitableSegmentsAreNoFailure) {
  start();
  EXPECT_EQ(impl::__attemptOfflineAll(0, 0), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment "),
            (Lines{
                "D Segment allocd memory: 0 KB Available free: 0 KB projected_free: 0 KB allow: false",
                "D Segment 0 not suitable for Offline with priority None",
                "D Segment allocd memory: 0 KB Available free: 0 KB projected_free: 0 KB allow: false",
                "D Segment 1 not suitable for Offline with priority None",
                "D Segment allocd memory: 0 KB Available free: 0 KB projected_free: 0 KB allow: false",
                "D Segment 2 not suitable for Offline with priority None",
            }));
  EXPECT_EQ(states(), "000");

  impl::g_pasr_manager->source_state[2] = {2, 0};
  EXPECT_EQ(impl::__attemptOfflineAll(0, 1), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Cannot honor").size(), 3u);
  EXPECT_EQ(states(), "000");
}

TEST_F(AllSegments, AFailedBlockFailsTheRequestButNotTheWalk) {
  start();
  tree.unreadable(SysrootTree::state_path(5));
  EXPECT_EQ(impl::__attemptOfflineAll(0, 2), PasrStatus::PASR_ERROR);
  const Lines got = lines();
  EXPECT_EQ(states(), "011");
  const impl::pasr_ddr_segment& first = segment(0);
  EXPECT_EQ(std::vector<uint8_t>(first.memblocks_state.get(), first.memblocks_state.get() + 4),
            (std::vector<uint8_t>{1, 0, 1, 1}));
  // One report after each segment that went offline, one at the end.
  const auto last_of_second = std::find(got.begin(), got.end(), "D Offlined memblock: 11");
  ASSERT_NE(last_of_second, got.end());
  EXPECT_EQ(*(last_of_second + 1), kFreeLine);
  EXPECT_EQ((last_of_second + 2)->rfind("D Normal free:", 0), 0u);
  EXPECT_EQ(Lines(got.end() - 4, got.end()),
            (Lines{"D Offlined memblock: 15", kFreeLine, "E Failed to offlined some or all segments",
                   kFreeLine}));
}

TEST_F(AllSegments, OnlineAllBringsBackTheOfflineBlocksOfAnOnlineSegment) {
  tree.state(5, "offline\n").blocks(12, 4, "Movable", "offline\n");
  start();
  ASSERT_EQ(states(), "001");
  EXPECT_EQ(impl::__attemptOnlineAll(0, 1), PasrStatus::PASR_ONLINED);
  const Lines got = lines();
  EXPECT_EQ(matching(got, "Onlined block"),
            (Lines{"D Onlined block: 4", "D Onlined block: 5", "D Onlined block: 6", "D Onlined block: 7",
                   "D Onlined block: 12", "D Onlined block: 13", "D Onlined block: 14",
                   "D Onlined block: 15"}));
  EXPECT_EQ(states(), "000");
  EXPECT_EQ(segment(0).memblocks_state[1], 0);
  EXPECT_EQ(tree.read(SysrootTree::state_path(5)).substr(0, 7), std::string("online\0", 7));
}

TEST_F(AllSegments, ASegmentWithAnUnreadableBlockIsNotSuitable) {
  tree.allocated(4, 100);
  tree.unreadable("/sys/kernel/mem-offline/memory6/allocated_bytes");
  start();
  EXPECT_EQ(impl::__attemptOfflineAll(0, 2), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment "),
            (Lines{
                "D Segment allocd memory: 18014398509481983 KB Available free: 703000 KB projected_free: 0 KB allow: false",
                "D Segment 0 not suitable for Offline with priority Critical",
                "D Segment allocd memory: 0 KB Available free: 703000 KB projected_free: 0 KB allow: true",
                "D Segment allocd memory: 0 KB Available free: 703000 KB projected_free: 0 KB allow: true",
            }));
  EXPECT_EQ(states(), "011");
}
