/*
 * Checks the decision whether a segment may go offline, by writing made-up zone, meminfo and
 * per-block figures into a file tree and comparing the answer and the logged numbers. Each test
 * fills an Inputs, hands it to prepare(), which also installs a new global manager, and then calls
 * is_segment_offline_suitable(). Source states must be set after prepare(), because it replaces
 * the array that holds them. In the comments SA is the segment's allocated memory, AF the
 * available free memory and PF the projected free memory, as printed in the third log line.
 */
#include "hotplug/suitability.h"

#include "segments/segment_table.h"
#include "tests/fixtures/tree_test.h"

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

// The inputs of one decision. Pages for the zone counters, kB for meminfo.
struct Inputs {
  // With 4 kB pages the defaults make NF 800 kB, NP 200 kB and MF 600 kB, so FREE is 800 - 200 =
  // 600 kB. km is taken in bytes: 4096 * 1024 is logged as 4096 KB.
  uint64_t nf = 200, np = 50, nl = 30, km = 0, mf = 150, sr = 400, inactive = 200;
  // Both this and min_free count in MB; the decision turns them into kB with a factor of 1024.
  uint64_t segment_mb = 1;
  int64_t min_free = 0;
  std::vector<int64_t> block_bytes = {358400, 358400};  // 700 kB; -1 makes a block unreadable
};

class Suitability : public TreeTest {
 protected:
  void prepare(const Inputs& in) {
    ZoneCounters normal;
    normal.free_pages = in.nf;
    normal.protection = in.np;
    normal.low = in.nl;
    normal.kernel_misc_reclaimable = in.km;
    ZoneCounters movable;
    movable.free_pages = in.mf;
    MeminfoValues mem;
    mem.s_reclaimable = in.sr;
    mem.inactive_file = in.inactive;
    tree.zoneinfo(normal, movable).meminfo(mem);
    // Block numbers begin at 10 to match segment.start_idx below; the two have to change together.
    for (size_t k = 0; k < in.block_bytes.size(); ++k) {
      if (in.block_bytes[k] < 0) {
        tree.unreadable("/sys/kernel/mem-offline/memory" + std::to_string(10 + k) + "/allocated_bytes");
      } else {
        tree.allocated(10 + k, static_cast<uint64_t>(in.block_bytes[k]));
      }
    }
    impl::allocated_bytes_path = "/sys/kernel/mem-offline/memory%llu/allocated_bytes";
    // prepare() runs many times within one test, so the previous manager is released before the
    // pointer is overwritten.
    impl::free_pasrmanager(impl::g_pasr_manager);
    impl::g_pasr_manager = new impl::pasr_manager();
    impl::g_pasr_manager->ddr_segment_size = in.segment_mb;
    impl::g_pasr_manager->min_free = in.min_free;
    // The trailing () zeroes the entries, so no source state from an earlier case can veto the
    // next one.
    impl::g_pasr_manager->source_state.reset(new impl::source_state_entry[impl::kNumSources]());
    segment = {};
    segment.start_idx = 10;
    segment.num_memblks = static_cast<uint16_t>(in.block_bytes.size());
  }

  // Entries are {priority, state}: {2, 0} is critical online and {2, 1} critical offline. The
  // reference is good until the next prepare().
  impl::source_state_entry& source(uint32_t src) { return impl::g_pasr_manager->source_state[src]; }

  impl::pasr_ddr_segment segment = {};
};

}  // namespace

// LOW and LOW_ACTIVE need AF of at least SA and PF above the floor; CRITICAL needs just the first
// and prints PF as 0. PF is MF - (segment size - SA), held at 0 from below: 600 - (1024 - 700) =
// 276 kB. An unreadable block refuses at all three of these priorities, while NONE and the unknown
// priority 4 are refused with both figures at 0.
TEST_F(Suitability, WorkedExampleAndItsNeighbours) {
  struct Case {
    const char* name;
    uint32_t pri;
    Inputs in;
    int result;
    std::string decision;  // the third line
  };
  Inputs low_mf;
  low_mf.mf = 80;
  Inputs af_equals_sa;  // LOW: 600 + 0 + min(30, 100) = 630; 1023 bytes past 630 kB round down
  af_equals_sa.block_bytes = {646143};
  // The added 100 is half of the 200 kB inactive. CRITICAL also weighs half of the slab, 200,
  // where LOW weighs a quarter, 100.
  Inputs af_equals_sa_critical;  // CRITICAL: 600 + 0 + min(30, 200) + 100
  af_equals_sa_critical.block_bytes = {730 * 1024};
  Inputs af_equals_sa_low_active;  // LOW_ACTIVE: FREE alone
  af_equals_sa_low_active.block_bytes = {600 * 1024};
  Inputs reserve_above_free;
  // NP is now above NF (250 against 200 pages), so FREE is held at 0. AF 0 still equals SA 0,
  // which leaves PF 0, not above the floor of 0, as the ground for refusal.
  reserve_above_free.np = 250;
  reserve_above_free.block_bytes = {0};
  Inputs kernel_misc;
  kernel_misc.km = 4096 * 1024;  // KM >> 11 = 2048, (KM >> 10) * 3 >> 2 = 3072
  kernel_misc.block_bytes = {2048 * 1024};
  Inputs over_full;  // SA above the segment's size: D wraps, PF is 0
  // 1100 kB is more than the 1024 kB segment, so 1024 - 1100 falls below zero in unsigned
  // arithmetic. LOW is then refused on PF although AF 7830 is far above SA.
  over_full.block_bytes = {1100 * 1024};
  over_full.nf = 2000;
  Inputs empty;
  empty.block_bytes = {};
  Inputs negative;
  negative.block_bytes = {-1};
  Inputs small_slab;  // a quarter and a half of SR (10, 20) both below NL (30)
  // LOW gets 600 + min(30, 10) = 610 and CRITICAL 600 + min(30, 20) + 100 = 720.
  small_slab.sr = 40;
  Inputs one_unreadable;  // 350 kB readable beside it: the sum is no longer 350 kB less a byte
  one_unreadable.block_bytes = {358400, -1};
  Inputs huge_floor;
  // Taken as unsigned, a floor of -1 is beyond any PF, so even 400000 - 1024 = 398976 kB is
  // refused.
  huge_floor.min_free = -1;
  huge_floor.block_bytes = {0};
  huge_floor.mf = 100000;
  const Case cases[] = {
      {"example LOW", 1, {}, 0,
       "Segment allocd memory: 700 KB Available free: 630 KB projected_free: 276 KB allow: false"},
      {"example CRITICAL", 2, {}, 1,
       "Segment allocd memory: 700 KB Available free: 730 KB projected_free: 0 KB allow: true"},
      {"example LOW_ACTIVE", 3, {}, 0,
       "Segment allocd memory: 700 KB Available free: 600 KB projected_free: 276 KB allow: false"},
      {"example NONE", 0, {}, 0,
       "Segment allocd memory: 700 KB Available free: 0 KB projected_free: 0 KB allow: false"},
      {"priority 4", 4, {}, 0,
       "Segment allocd memory: 700 KB Available free: 0 KB projected_free: 0 KB allow: false"},
      {"MF 80 refuses LOW", 1, low_mf, 0,
       "Segment allocd memory: 700 KB Available free: 630 KB projected_free: 0 KB allow: false"},
      {"MF 80 leaves CRITICAL alone", 2, low_mf, 1,
       "Segment allocd memory: 700 KB Available free: 730 KB projected_free: 0 KB allow: true"},
      {"AF equal to SA passes", 1, af_equals_sa, 1,
       "Segment allocd memory: 630 KB Available free: 630 KB projected_free: 206 KB allow: true"},
      {"AF equal to SA passes at CRITICAL", 2, af_equals_sa_critical, 1,
       "Segment allocd memory: 730 KB Available free: 730 KB projected_free: 0 KB allow: true"},
      {"AF equal to SA passes at LOW_ACTIVE", 3, af_equals_sa_low_active, 1,
       "Segment allocd memory: 600 KB Available free: 600 KB projected_free: 176 KB allow: true"},
      {"NF at or below NP gives FREE 0", 3, reserve_above_free, 0,
       "Segment allocd memory: 0 KB Available free: 0 KB projected_free: 0 KB allow: false"},
      {"kernel-misc at LOW", 1, kernel_misc, 0,
       "Segment allocd memory: 2048 KB Available free: 2678 KB projected_free: 0 KB allow: false"},
      {"kernel-misc at CRITICAL", 2, kernel_misc, 1,
       "Segment allocd memory: 2048 KB Available free: 3802 KB projected_free: 0 KB allow: true"},
      {"SA past the segment size", 1, over_full, 0,
       "Segment allocd memory: 1100 KB Available free: 7830 KB projected_free: 0 KB allow: false"},
      {"SA past the segment size at CRITICAL", 2, over_full, 1,
       "Segment allocd memory: 1100 KB Available free: 7930 KB projected_free: 0 KB allow: true"},
      {"no blocks at CRITICAL", 2, empty, 1,
       "Segment allocd memory: 0 KB Available free: 730 KB projected_free: 0 KB allow: true"},
      {"a negative sum is refused", 2, negative, 0,
       "Segment allocd memory: 18014398509481983 KB Available free: 730 KB projected_free: 0 KB allow: false"},
      {"the slab share decides at LOW", 1, small_slab, 0,
       "Segment allocd memory: 700 KB Available free: 610 KB projected_free: 276 KB allow: false"},
      {"the slab share decides at CRITICAL", 2, small_slab, 1,
       "Segment allocd memory: 700 KB Available free: 720 KB projected_free: 0 KB allow: true"},
      {"an unreadable block at LOW", 1, one_unreadable, 0,
       "Segment allocd memory: 18014398509481983 KB Available free: 630 KB projected_free: 0 KB allow: false"},
      {"an unreadable block at CRITICAL", 2, one_unreadable, 0,
       "Segment allocd memory: 18014398509481983 KB Available free: 730 KB projected_free: 0 KB allow: false"},
      {"an unreadable block at LOW_ACTIVE", 3, one_unreadable, 0,
       "Segment allocd memory: 18014398509481983 KB Available free: 600 KB projected_free: 0 KB allow: false"},
      {"negative min_free floors everything", 1, huge_floor, 0,
       "Segment allocd memory: 0 KB Available free: 630 KB projected_free: 398976 KB allow: false"},
  };
  for (const Case& c : cases) {
    prepare(c.in);
    lines();
    EXPECT_EQ(impl::is_segment_offline_suitable(&segment, c.pri), c.result) << c.name;
    const Lines got = lines();
    // Fatal on purpose: got[2] is read next and would be out of range with fewer lines.
    ASSERT_EQ(got.size(), 3u) << c.name;
    EXPECT_EQ(got[2], "D " + c.decision) << c.name;
  }
}

TEST_F(Suitability, FirstTwoLinesOfTheWorkedExample) {
  prepare(Inputs{});
  impl::is_segment_offline_suitable(&segment, 1);
  const Lines got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "D Normal free: 800 KB inactive anon: 200 KB Slab_reclai: 400 KB Kernel_reclai: 0 KB");
  EXPECT_EQ(got[1], "D Reserved region: 200 KB Low wm: 120 KB");
  Inputs kernel_misc;
  kernel_misc.km = 4096 * 1024;
  prepare(kernel_misc);
  impl::is_segment_offline_suitable(&segment, 1);
  EXPECT_EQ(lines().at(0),
            "D Normal free: 800 KB inactive anon: 200 KB Slab_reclai: 400 KB Kernel_reclai: 4096 KB");
}

TEST_F(Suitability, ProjectedFreeMustExceedTheFloor) {
  Inputs in;
  in.block_bytes = {0};  // SA 0: D = 1024 * segment_mb
  in.segment_mb = 1;
  in.mf = 256 + 256;  // PF = 2048 - 1024 = 1024 kB
  in.min_free = 1;    // FLOOR = 1024 kB
  prepare(in);
  // Equal is not enough: PF 1024 against a floor of 1024 is refused. AF is 630 kB against SA 0, so
  // PF alone decides here.
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 1), 0);
  in.block_bytes = {1024};  // SA 1 kB: PF = 2048 - 1023 = 1025 kB, one above
  prepare(in);
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 1), 1);
  in.min_free = 0;
  in.mf = 257;  // PF 4 kB
  prepare(in);
  // LOW_ACTIVE is held to the same kind of floor test; with the floor at 0, a few kB of PF
  // suffice.
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 3), 1);
}

TEST_F(Suitability, CriticalOnlineStateVetoesLowAndLowActive) {
  Inputs roomy;
  roomy.block_bytes = {0};
  // This much movable memory and an empty segment leave the veto as the only ground for a refusal.
  roomy.mf = 100000;
  prepare(roomy);
  // Sources 3 and 1 are both critical online, yet the log names just one, source 1. Once that
  // entry is cleared further down, source 3 is the one named.
  source(3) = {2, 0};
  source(1) = {2, 0};
  source(0) = {2, 1};  // critical offline vetoes nothing here
  source(2) = {1, 0};  // neither does a Low state
  for (uint32_t pri : {1u, 3u}) {
    lines();
    EXPECT_EQ(impl::is_segment_offline_suitable(&segment, pri), 0);
    // The veto returns before the three figure lines are printed, so its own line is the only one.
    EXPECT_EQ(lines(), Lines{"D Cannot honor offline since POWER Service entered critical online state"});
  }
  // CRITICAL goes through although two sources are still critical online.
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 2), 1);
  EXPECT_EQ(lines().size(), 3u);
  source(1) = {0, 2};
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 1), 0);
  EXPECT_EQ(lines(), Lines{"D Cannot honor offline since PASR HAL entered critical online state"});
  source(3) = {0, 2};
  // Sources 0 and 2 still hold the values set at the top, so this pass shows that neither of them
  // blocks.
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 1), 1);
}

TEST_F(Suitability, UnreadableStatisticsRefuseBeforeTheVeto) {
  prepare(Inputs{});
  // Critical online in source 0 would veto LOW, so seeing nothing but the meminfo errors shows
  // that the statistics are read first.
  source(0) = {2, 0};
  tree.unreadable("/proc/meminfo");
  tree.install();
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 1), 0);
  EXPECT_EQ(lines(), (Lines{"E failed to get meminfo", "E Couldn't get meminfo"}));
  // The unreadable entry is taken away before prepare() puts normal figures in its place.
  tree.remove("/proc/meminfo");
  prepare(Inputs{});
  tree.unreadable("/proc/zoneinfo");
  tree.install();
  // Even CRITICAL, which no veto stops, is refused when zoneinfo cannot be read.
  EXPECT_EQ(impl::is_segment_offline_suitable(&segment, 2), 0);
  EXPECT_EQ(lines(), (Lines{"E failed to get zoneinfo", "E Couldn't get zoneinfo"}));
}
