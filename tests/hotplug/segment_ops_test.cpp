// Single-segment requests on a fixture tree. The tree's state files accept
// every write, as a kernel does for a movable block with room elsewhere; what
// a refusing kernel answers is shown on the simulated device.

#include "hotplug/block_hotplug.h"
#include "hotplug/segment_ops.h"

#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"

#include <unistd.h>

#include <fstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

class SegmentOps : public EngineTest {
 protected:
  impl::pasr_ddr_segment& segment(uint64_t k) { return impl::g_pasr_manager->ddr_segments[k]; }
  std::vector<uint8_t> bytes(uint64_t k) {
    const impl::pasr_ddr_segment& s = segment(k);
    return std::vector<uint8_t>(s.memblocks_state.get(), s.memblocks_state.get() + s.num_memblks);
  }
  void set_source(uint32_t src, uint32_t priority, uint32_t mode) {
    impl::g_pasr_manager->source_state[src] = {priority, mode};
  }
};

}  // namespace

TEST_F(SegmentOps, NoManagerRefusesWithoutALine) {
  for (auto op : {impl::__attemptOffline, impl::__attemptOnline, impl::__attemptOfflineAll,
                  impl::__attemptOnlineAll}) {
    EXPECT_EQ(op(0, 1), PasrStatus::PASR_ERROR);
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(SegmentOps, OfflineTakesTheLeastAllocatedSegment) {
  tree.allocated(4, 300).allocated(8, 60).allocated(9, 40).allocated(12, 100);
  start();
  EXPECT_EQ(impl::__attemptOffline(0, 1), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOffline from 'PSI Service pri Low",
                         "D Time taken to select segment for Offline: 0 msec",
                         "D Segment 1 memblock start idx 8",
                         "D Normal free: 400000 KB inactive anon: 600000 KB Slab_reclai: 100000 KB Kernel_reclai: 0 KB",
                         "D Reserved region: 0 KB Low wm: 12000 KB",
                         "D Segment allocd memory: 0 KB Available free: 403000 KB projected_free: 1075712 KB allow: true",
                         "D Memblock 8 allocated bytes: 0 KB",
                         kFreeLine,
                         "D Offlined memblock: 8",
                         "D Memblock 9 allocated bytes: 0 KB",
                         kFreeLine,
                         "D Offlined memblock: 9",
                         "D Memblock 10 allocated bytes: 0 KB",
                         kFreeLine,
                         "D Offlined memblock: 10",
                         "D Memblock 11 allocated bytes: 0 KB",
                         kFreeLine,
                         "D Offlined memblock: 11",
                         "D Successfully Offlined one segment",
                         kFreeLine,
                         "D memblock states: 101",
                     }));
  EXPECT_EQ(segment(1).state, 1);
  EXPECT_EQ(bytes(1), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(tree.read(SysrootTree::state_path(10)), std::string("offline\0", 8));
}

TEST_F(SegmentOps, OfEqualSumsTheEarlierSegmentIsChosen) {
  tree.allocated(4, 300).allocated(8, 100).allocated(12, 100);
  start();
  EXPECT_EQ(impl::__attemptOffline(1, 2), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment 1 memblock"), Lines{"D Segment 1 memblock start idx 8"});
}

TEST_F(SegmentOps, AnUnreadableOneBlockSegmentIsNeverChosen) {
  // One block per segment; block 4 sums to -1, which read unsigned is no less
  // than the search's start value.
  tree.granule(128_MiB);
  for (uint64_t block = 5; block < 16; ++block) tree.allocated(block, 4096);
  tree.unreadable("/sys/kernel/mem-offline/memory4/allocated_bytes");
  start();
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment 1 memblock"), Lines{"D Segment 1 memblock start idx 5"});
}

TEST_F(SegmentOps, AnUnreadableBlockKeepsItsSegmentFromBeingChosen) {
  // Segment 0 holds 100 readable bytes beside an unreadable block; what that
  // block holds is unknown, so the segment is no candidate, however little the
  // rest of it holds.
  tree.allocated(4, 100).allocated(8, 4096).allocated(12, 8192);
  tree.unreadable("/sys/kernel/mem-offline/memory5/allocated_bytes");
  start();
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Segment 1 memblock"), Lines{"D Segment 1 memblock start idx 8"});

  segment(2).state = 1;  // the unreadable segment is the only online one left
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_ERROR);
  EXPECT_EQ(matching(lines(), "Failed to get"), Lines{"E Failed to get candidate segment for Offline"});
  EXPECT_EQ(segment(0).state, 0);
}

TEST_F(SegmentOps, NoOnlineSegmentMeansNoCandidate) {
  start();
  segment(0).state = 1;
  segment(1).state = 2;
  segment(2).state = 1;
  EXPECT_EQ(impl::__attemptOffline(0, 1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOffline from 'PSI Service pri Low",
                         "E DDR segment under memblock 8 found to be in UNKNOWN state!!",
                         "D Time taken to select segment for Offline: 0 msec",
                         "E Failed to get candidate segment for Offline",
                     }));
}

TEST_F(SegmentOps, AnEmptyTableHasNoCandidate) {
  tree.granule(2048_MiB);  // 12 movable blocks make no whole 16-block segment
  start();
  ASSERT_EQ(impl::g_pasr_manager->num_ddr_segments, 0u);
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOffline from 'PSI Service pri Critical",
                         "D Time taken to select segment for Offline: 0 msec",
                         "E Failed to get candidate segment for Offline",
                     }));
  EXPECT_EQ(impl::__attemptOnline(0, 2), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOnline from 'PSI Service' pri: Critical",
                         "D Time taken to select segment for Online: 0 msec",
                         "E Failed to get candidate segment for Online",
                     }));
}

TEST_F(SegmentOps, TheSearchStopsWhenItsBudgetRunsOut) {
  // One block per segment; each clock reading is a step after the one before,
  // the first one taken before the walk.
  struct Case {
    long long step_us;
    Lines head;
  };
  const Case cases[] = {
      {30000, {"D Time taken to select segment for Offline: 60 msec",
               "D Timed out while determining candidate segment for Offline!!",
               "D Segment 1 memblock start idx 5"}},
      {25000, {"D Time taken to select segment for Offline: 50 msec",  // exactly the budget
               "D Timed out while determining candidate segment for Offline!!",
               "D Segment 1 memblock start idx 5"}},
      {49999, {"D Time taken to select segment for Offline: 99 msec",  // 1 us short of it after one
               "D Timed out while determining candidate segment for Offline!!",
               "D Segment 1 memblock start idx 5"}},
      {4000, {"D Time taken to select segment for Offline: 48 msec",  // all twelve within it
              "D Segment 4 memblock start idx 8"}},
      {999, {"D Time taken to select segment for Offline: 11 msec",  // 11988 us, rounded down
             "D Segment 4 memblock start idx 8"}},
  };
  tree.granule(128_MiB).allocated(4, 900).allocated(5, 800).allocated(6, 1).allocated(7, 1);
  start();
  for (const Case& c : cases) {
    set_clock_step_us(c.step_us);
    EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED) << c.step_us;
    const Lines got = lines();
    Lines head = {"D Received attemptOffline from 'PSI Service pri Critical"};
    head.insert(head.end(), c.head.begin(), c.head.end());
    ASSERT_GE(got.size(), head.size()) << c.step_us;
    EXPECT_EQ(Lines(got.begin(), got.begin() + head.size()), head) << c.step_us;
    for (uint64_t k = 0; k < impl::g_pasr_manager->num_ddr_segments; ++k) segment(k).state = 0;
  }
}

TEST_F(SegmentOps, ElapsedTimeAcrossASecondBoundary) {
  const timespec t0 = {100, 999900000};
  const timespec t1 = {101, 20000000};
  EXPECT_EQ(impl::elapsed_us(t0, t1), 20100);
  EXPECT_EQ(impl::elapsed_us(t0, {101, 49900000}), 50000);
  EXPECT_EQ(impl::elapsed_us({5, 1500}, {5, 500}), -1);  // truncates toward zero
}

TEST_F(SegmentOps, UnsuitableCandidateEndsWithoutReport) {
  start();
  EXPECT_EQ(impl::__attemptOffline(1, 7), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOffline from 'POWER Service pri Unknown",
                         "D Time taken to select segment for Offline: 0 msec",
                         "D Segment 0 memblock start idx 4",
                         "D Normal free: 400000 KB inactive anon: 600000 KB Slab_reclai: 100000 KB Kernel_reclai: 0 KB",
                         "D Reserved region: 0 KB Low wm: 12000 KB",
                         "D Segment allocd memory: 0 KB Available free: 0 KB projected_free: 0 KB allow: false",
                         "D Segment 0 not suitable for Offline with priority Unknown",
                     }));
}

TEST_F(SegmentOps, AFailedBlockEndsTheSegmentWithoutRollBack) {
  start();
  tree.unreadable(SysrootTree::state_path(6));  // the third of four blocks
  EXPECT_EQ(impl::__attemptOffline(0, 1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(bytes(0), (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(segment(0).state, 0);
  EXPECT_EQ(tree.read(SysrootTree::state_path(7)), "online\n");
  const Lines got = lines();
  EXPECT_EQ(Lines(got.end() - 3, got.end()),
            (Lines{"E Failed to offline one segment", kFreeLine, "D memblock states: 111"}));
}

TEST_F(SegmentOps, OnlineTakesTheFirstOfflineSegment) {
  tree.blocks(8, 8, "Movable", "offline\n").allocated(8, 5000000);
  start();
  set_clock_step_us(1000);  // the search's two readings are 1 ms apart
  EXPECT_EQ(impl::__attemptOnline(3, 3), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOnline from 'PASR HAL' pri: Low-active",
                         "D Time taken to select segment for Online: 1 msec",
                         "D Segment 1 memblock start idx 8",
                         kFreeLine, "D Onlined block: 8",
                         kFreeLine, "D Onlined block: 9",
                         kFreeLine, "D Onlined block: 10",
                         kFreeLine, "D Onlined block: 11",
                         "D Successfully onlined one segment",
                         kFreeLine,
                         "D memblock states: 110",
                     }));
  EXPECT_EQ(segment(1).state, 0);
  EXPECT_EQ(bytes(1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(SegmentOps, OnlineTakesAnOnlineSegmentLeftWithOfflineBlocks) {
  // Blocks 8 and 9 offline, 10 and 11 online: a segment whose offline stopped
  // part-way, online by its state. Segment 2 after it is wholly offline.
  tree.state(8, "offline\n").state(9, "offline\n").blocks(12, 4, "Movable", "offline\n");
  start();
  ASSERT_EQ(segment(1).state, 0);
  ASSERT_EQ(bytes(1), (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(impl::__attemptOnline(0, 2), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOnline from 'PSI Service' pri: Critical",
                         "D Time taken to select segment for Online: 0 msec",
                         "D Segment 1 memblock start idx 8",
                         kFreeLine, "D Onlined block: 8",
                         kFreeLine, "D Onlined block: 9",
                         kFreeLine, "D Onlined block: 10",
                         kFreeLine, "D Onlined block: 11",
                         "D Successfully onlined one segment",
                         kFreeLine,
                         "D memblock states: 110",
                     }));
  EXPECT_EQ(segment(1).state, 0);
  EXPECT_EQ(bytes(1), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(impl::__attemptOnline(0, 2), PasrStatus::PASR_ONLINED);  // then the offline one
  EXPECT_EQ(matching(lines(), "Segment 2 memblock"), Lines{"D Segment 2 memblock start idx 12"});
}

TEST_F(SegmentOps, NoOfflineSegmentMeansNoCandidate) {
  start();
  segment(1).state = 2;
  EXPECT_EQ(impl::__attemptOnline(0, 1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOnline from 'PSI Service' pri: Low",
                         "E DDR segment under memblock 8 found to be in UNKNOWN state!!",
                         "D Time taken to select segment for Online: 0 msec",
                         "E Failed to get candidate segment for Online",
                     }));
}

TEST_F(SegmentOps, CriticalOfflineStateVetoesOnlineAtLowOnly) {
  tree.blocks(12, 4, "Movable", "offline\n");
  start();
  set_source(2, 1, 1);  // Low offline vetoes nothing
  set_source(1, 2, 0);  // nor does critical online
  set_source(3, 2, 1);
  set_source(0, 2, 1);
  EXPECT_EQ(impl::__attemptOnline(1, 1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{
                         "D Received attemptOnline from 'POWER Service' pri: Low",
                         "D Time taken to select segment for Online: 0 msec",
                         "D Segment 2 memblock start idx 12",
                         "D Cannot honor online since PSI Service entered critical offline state",
                         "D Segment 2 not suitable for Online with priority Low",
                     }));
  EXPECT_EQ(segment(2).state, 1);
  EXPECT_EQ(impl::__attemptOnline(1, 2), PasrStatus::PASR_ONLINED);
  lines();
  set_source(0, 0, 2);
  set_source(3, 0, 2);
  impl::__attemptOffline(0, 2);
  lines();
  EXPECT_EQ(impl::__attemptOnline(1, 1), PasrStatus::PASR_ONLINED);
}

TEST_F(SegmentOps, OnlyAFailedFirstStateReadStopsABlockOperation) {
  start();
  struct Case {
    const char* name;
    int32_t (*op)(uint64_t);
    bool unreadable;  // else the state file is empty: read, 0 bytes
    Lines expected;
    std::string written;  // the word and its NUL
  };
  const Case cases[] = {
      {"offline, unreadable", impl::pasr_offline_block, true, {}, ""},
      {"online, unreadable", impl::pasr_online_block, true, {}, ""},
      {"offline, empty", impl::pasr_offline_block, false,
       {"D Memblock 4 allocated bytes: 0 KB", kFreeLine, "D Offlined memblock: 4"}, std::string("offline\0", 8)},
      {"online, empty", impl::pasr_online_block, false, {kFreeLine, "D Onlined block: 4"},
       std::string("online\0", 7)},
  };
  for (const Case& c : cases) {
    tree.remove(SysrootTree::state_path(4));
    if (c.unreadable) {
      tree.unreadable(SysrootTree::state_path(4));
      EXPECT_LT(c.op(4), 0) << c.name;
    } else {
      tree.file(SysrootTree::state_path(4), "");
      EXPECT_EQ(c.op(4), 0) << c.name;
      EXPECT_EQ(tree.read(SysrootTree::state_path(4)), c.written) << c.name;
    }
    EXPECT_EQ(lines(), c.expected) << c.name;
  }
}

namespace {

// The POSIX timers of this process, as the kernel lists them.
size_t pending_timers() {
  std::ifstream timers("/proc/self/timers");
  std::string line;
  size_t count = 0;
  while (std::getline(timers, line)) count += line.rfind("ID:", 0) == 0;
  return count;
}

}  // namespace

TEST_F(SegmentOps, NoAlarmOutlivesAnOfflineBlock) {
  start();
  ASSERT_EQ(pending_timers(), 0u);
  EXPECT_EQ(impl::pasr_offline_block(4), 0);       // confirmed
  EXPECT_EQ(impl::pasr_offline_block(5), 0);
  EXPECT_EQ(pending_timers(), 0u);
  tree.unreadable(SysrootTree::state_path(7));
  EXPECT_LT(impl::pasr_offline_block(7), 0);       // the first read fails: nothing armed
  EXPECT_EQ(pending_timers(), 0u);
  EXPECT_EQ(alarm(0), 0u);                         // nor the process-wide alarm
}
