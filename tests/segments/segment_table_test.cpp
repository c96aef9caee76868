/*
 * Builds the table of memory segments from fake sysfs trees and checks its shape, the block states
 * read into it and the lines logged on the way. A flag file picks between cutting the block range
 * into equal segments and taking a list of segments from the tree. Each build fills a manager
 * whose geometry must be set first, and the dump then reads the table through the global pointer.
 * Failure cases check the exact log lines, so earlier lines are drained before the build.
 */
#include "segments/segment_table.h"

#include "tests/fixtures/tree_test.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

// Keeps the manager under test both in a member and in the global pointer. The builders take it as
// an argument while the dump takes none, so a test that replaces the manager has to assign both.
class SegmentTable : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    manager = new impl::pasr_manager();
    impl::g_pasr_manager = manager;
  }

  // A geometry as start-up would have found it.
  void geometry(uint64_t block_mb, uint64_t segment_mb, uint64_t start, uint64_t end) {
    manager->memblock_size = block_mb;
    manager->ddr_segment_size = segment_mb;
    manager->memblock_start_idx = start;
    manager->memblock_end_idx = end;
  }

  // Copies one byte per block of the segment: 0 for online, 1 for offline, 2 for a block whose
  // state could not be told.
  std::vector<uint8_t> block_bytes(uint64_t segment) const {
    const impl::pasr_ddr_segment& s = manager->ddr_segments[segment];
    return std::vector<uint8_t>(s.memblocks_state.get(), s.memblocks_state.get() + s.num_memblks);
  }

  std::string dump() {
    // Drops what was logged before, so that the dump's line stands alone. Any other number of
    // lines gives "?", which matches no expected dump.
    lines();
    impl::show_memblock_states();
    const Lines got = lines();
    return got.size() == 1 ? got[0] : "?";
  }

  impl::pasr_manager* manager = nullptr;  // released by reset_process_state
};

}  // namespace

TEST_F(SegmentTable, EqualSizesCutTheRangeIntoWholeSegments) {
  // Blocks 0-9, four per segment: blocks 8 and 9 are in no segment and never read.
  tree.blocks(0, 8, "Movable").state(1, "offline\n").unreadable(SysrootTree::state_path(8));
  geometry(128, 512, 0, 9);
  ASSERT_EQ(impl::pasr_initialize_segment_info(manager), 0);
  ASSERT_EQ(manager->num_ddr_segments, 2u);
  const impl::pasr_ddr_segment& first = manager->ddr_segments[0];
  const impl::pasr_ddr_segment& second = manager->ddr_segments[1];
  EXPECT_EQ(first.segment_idx, 0u);
  EXPECT_EQ(first.start_idx, 0u);
  // 512 / 128 gives 4 blocks per segment, and the 10 blocks give 10 / 4 = 2 whole segments.
  EXPECT_EQ(first.num_memblks, 4);
  EXPECT_EQ(second.segment_idx, 1u);
  EXPECT_EQ(second.start_idx, 4u);
  EXPECT_EQ(block_bytes(0), (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(first.state, 0);  // partly offline is online
  EXPECT_EQ(lines(), Lines{"I Differing segment sizes path doesn't exit. Assuming equal sizes segments."});
  // The dump shows the reverse of the stored state: 1 for an online segment, stored as 0, and 0
  // for an offline one, stored as 1.
  EXPECT_EQ(dump(), "D memblock states: 11");
}

TEST_F(SegmentTable, EqualSizesEdgeShapes) {
  struct Case {
    const char* name;
    uint64_t block_mb, segment_mb, start, end, segments;
    uint16_t per_segment;
  };
  // Blocks 4 to 6 are three: too few for a segment of four, but three segments of one block. Where
  // a block is larger than a segment, 128 / 512 would be 0, and the count per segment is 1
  // instead.
  const Case cases[] = {
      {"a range shorter than a segment", 128, 512, 4, 6, 0, 4},
      {"a range of exactly one segment", 128, 512, 4, 7, 1, 4},
      {"equal block and segment sizes", 128, 128, 4, 6, 3, 1},
      {"blocks larger than segments", 512, 128, 4, 6, 3, 1},
  };
  tree.blocks(4, 4, "Movable").state(7, "offline\n");
  for (const Case& c : cases) {
    // Each case needs a new manager, since a build attaches its table to the one it gets. The old
    // one is freed first, then the member and the global pointer are replaced together so that
    // neither is left on freed memory.
    impl::free_pasrmanager(manager);
    manager = impl::g_pasr_manager = new impl::pasr_manager();
    geometry(c.block_mb, c.segment_mb, c.start, c.end);
    EXPECT_EQ(impl::initialize_equal_sizes_segments(manager), 0) << c.name;
    EXPECT_EQ(manager->num_ddr_segments, c.segments) << c.name;
    // A table with no segments is still allocated; a null pointer is not how an empty one is told.
    EXPECT_NE(manager->ddr_segments, nullptr) << c.name;
    for (uint64_t k = 0; k < c.segments; ++k) {
      const impl::pasr_ddr_segment& s = manager->ddr_segments[k];
      EXPECT_EQ(s.segment_idx, k) << c.name;
      EXPECT_EQ(s.start_idx, c.start + k * c.per_segment) << c.name;
      EXPECT_EQ(s.num_memblks, c.per_segment) << c.name;
      ASSERT_NE(s.memblocks_state, nullptr) << c.name;
      for (uint16_t b = 0; b < s.num_memblks; ++b) {
        // Only block 7 is offline, so b is added to the segment's first block to get the block
        // number. The case with exactly one segment is the one that reaches it, at index 3.
        EXPECT_EQ(s.memblocks_state[b], s.start_idx + b == 7 ? 1 : 0) << c.name << " block " << b;
      }
    }
  }
  EXPECT_EQ(dump(), "D memblock states: 111");
}

TEST_F(SegmentTable, EmptyTableDumpsAnEmptyText) {
  geometry(128, 512, 4, 6);
  ASSERT_EQ(impl::initialize_equal_sizes_segments(manager), 0);
  EXPECT_EQ(manager->num_ddr_segments, 0u);
  EXPECT_EQ(dump(), "D memblock states: ");
}

TEST_F(SegmentTable, BlockStatesDecideSegmentStates) {
  tree.blocks(0, 12, "Movable", "offline\n").state(0, "online\n").state(2, "online\n");
  geometry(128, 512, 0, 11);
  ASSERT_EQ(impl::initialize_equal_sizes_segments(manager), 0);
  EXPECT_EQ(block_bytes(0), (std::vector<uint8_t>{0, 1, 0, 1}));
  // One online block is enough to make the segment online; segment 1 is offline because all four
  // of its blocks are.
  EXPECT_EQ(manager->ddr_segments[0].state, 0);
  EXPECT_EQ(block_bytes(1), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(manager->ddr_segments[1].state, 1);
  manager->ddr_segments[2].state = 2;  // no build stores it, but the dump shows it
  EXPECT_EQ(dump(), "D memblock states: 10X");
}

TEST_F(SegmentTable, ABadBlockFailsTheBuildNamingTheSegmentsFirstBlock) {
  // Each case damages block 6, which is the third block of segment 1, in a tree that is otherwise
  // online.
  struct Case {
    const char* name;
    void (*spoil)(SysrootTree&);
  };
  const Case cases[] = {
      {"unreadable", [](SysrootTree& t) { t.unreadable(SysrootTree::state_path(6)); }},
      {"neither word", [](SysrootTree& t) { t.state(6, "going\n"); }},
      {"a hole in the numbering", [](SysrootTree& t) { t.remove("/sys/devices/system/memory/memory6"); }},
  };
  for (const Case& c : cases) {
    SysrootTree fresh;
    fresh.blocks(0, 12, "Movable");
    c.spoil(fresh);
    fresh.install();
    impl::free_pasrmanager(manager);
    manager = impl::g_pasr_manager = new impl::pasr_manager();
    geometry(128, 512, 0, 11);
    lines();
    EXPECT_EQ(impl::initialize_equal_sizes_segments(manager), -1) << c.name;
    // The line names block 4, where the segment starts, and not block 6, which caused the failure.
    EXPECT_EQ(lines(), Lines{"E Failed to initialize state of segment 1 memblock start_idx 4. Exiting.."})
        << c.name;
    // Blocks 4 and 5 were read as online; the 2 at index 2 marks block 6 as the bad one.
    EXPECT_EQ(block_bytes(1), (std::vector<uint8_t>{0, 0, 2, 0})) << c.name;
    // What was built stays attached for the teardown, which skips the
    // segment that was never reached.
    EXPECT_EQ(manager->num_ddr_segments, 3u);
    EXPECT_EQ(manager->ddr_segments[2].memblocks_state, nullptr) << c.name;
  }
}

TEST_F(SegmentTable, FlagFileChoosesTheWay) {
  // Each pair is a first block and a block count, so {3, 0} is a segment without blocks that
  // shares its start with the next one.
  tree.blocks(0, 8, "Movable").seg_info({{0, 3}, {3, 0}, {3, 5}});
  geometry(128, 512, 0, 7);

  // With flag 0 the list is ignored although it is there: 8 blocks at 4 per segment make 2
  // segments, where the list has 3.
  tree.differing_flag("0\n");
  ASSERT_EQ(impl::pasr_initialize_segment_info(manager), 0);
  EXPECT_EQ(manager->num_ddr_segments, 2u);
  EXPECT_EQ(lines(), Lines{"I System has equal segment sizes DDR."});

  // Every flag but 0 takes the driver's list.
  tree.state(1, "offline\n");
  for (const int32_t flag : {2, -1, 9, INT32_MIN, 1}) {
    impl::free_pasrmanager(manager);
    // The manager made in the last round is the one inspected after the loop.
    manager = impl::g_pasr_manager = new impl::pasr_manager();
    geometry(128, 512, 0, 7);
    tree.differing_flag(std::to_string(flag) + "\n");
    errno = ERANGE;  // left over from an earlier call: the flag is still a number
    ASSERT_EQ(impl::pasr_initialize_segment_info(manager), 0) << flag;
    EXPECT_EQ(impl::differing_seg_sizes, flag);
    EXPECT_EQ(lines(), Lines{"I System has differing segment sizes DDR."}) << flag;
    ASSERT_EQ(manager->num_ddr_segments, 3u) << flag;
  }
  EXPECT_EQ(manager->ddr_segments[0].start_idx, 0u);
  EXPECT_EQ(manager->ddr_segments[0].num_memblks, 3);
  EXPECT_EQ(block_bytes(0), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(manager->ddr_segments[1].num_memblks, 0);
  EXPECT_EQ(manager->ddr_segments[1].state, 1);  // no blocks: offline, nothing read
  EXPECT_EQ(manager->ddr_segments[2].segment_idx, 2u);
  EXPECT_EQ(manager->ddr_segments[2].start_idx, 3u);
  EXPECT_EQ(manager->ddr_segments[2].num_memblks, 5);
  // Segment 0 has one offline block of three and counts as online, the empty segment 1 shows as
  // offline, and segment 2 is online.
  EXPECT_EQ(dump(), "D memblock states: 101");
}

TEST_F(SegmentTable, DifferingSizesFailures) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written after seg_info
    std::vector<std::string> removed;
    Lines expected;
  };
  // The expected lines leave out the one about differing sizes, which each case logs first and the
  // loop puts in front. An empty list means that the build fails without a further line. The
  // values 2147483647 and 65535 pass the number check and fail later, because the tree has only
  // blocks 0 to 7; one more in either gives an invalid number instead.
  const Case cases[] = {
      {"no seg_info", {}, {"/sys/kernel/mem-offline/seg_info"},
       {"E /sys/kernel/mem-offline/seg_info(): the path does not exist!",
        "I Segment information path doesn't exit"}},
      {"num_segment unreadable", {}, {"/sys/kernel/mem-offline/num_segment"}, {}},
      {"memblk_start unreadable", {}, {"/sys/kernel/mem-offline/seg_info/segment1/memblk_start"}, {}},
      {"num_memblks unreadable", {}, {"/sys/kernel/mem-offline/seg_info/segment0/num_memblks"}, {}},
      {"num_segment not a number", {{"/sys/kernel/mem-offline/num_segment", "two\n"}}, {},
       {"E Invalid number in /sys/kernel/mem-offline/num_segment: 'two'"}},
      {"num_memblks past 16 bits",
       {{"/sys/kernel/mem-offline/seg_info/segment0/num_memblks", "65536\n"}}, {},
       {"E Invalid number in /sys/kernel/mem-offline/seg_info/segment0/num_memblks: '65536'"}},
      {"memblk_start of 2^31",
       {{"/sys/kernel/mem-offline/seg_info/segment1/memblk_start", "2147483648\n"}}, {},
       {"E Invalid number in /sys/kernel/mem-offline/seg_info/segment1/memblk_start: '2147483648'"}},
      {"memblk_start of 2^31-1 is a block number",
       {{"/sys/kernel/mem-offline/seg_info/segment1/memblk_start", "2147483647\n"}}, {},
       {"E Failed to initialize state of segment 1 memblock start_idx 2147483647. Exiting.."}},
      {"num_memblks of 65535 is a block count",
       {{"/sys/kernel/mem-offline/seg_info/segment0/num_memblks", "65535\n"}}, {},
       {"E Failed to initialize state of segment 0 memblock start_idx 0. Exiting.."}},
      {"negative memblk_start",
       {{"/sys/kernel/mem-offline/seg_info/segment1/memblk_start", "-4\n"}}, {},
       {"E Invalid number in /sys/kernel/mem-offline/seg_info/segment1/memblk_start: '-4'"}},
  };
  for (const Case& c : cases) {
    SysrootTree fresh;
    // The complete tree is laid down first, then the case's files replace parts of it and its
    // removals take parts away, so the order of these steps matters.
    fresh.blocks(0, 8, "Movable").seg_info({{0, 4}, {4, 4}}).differing_flag("1\n");
    for (const auto& [path, text] : c.files) fresh.file(path, text);
    for (const std::string& path : c.removed) fresh.remove(path);
    fresh.install();
    impl::free_pasrmanager(manager);
    manager = impl::g_pasr_manager = new impl::pasr_manager();
    geometry(128, 512, 0, 7);
    lines();
    EXPECT_EQ(impl::pasr_initialize_segment_info(manager), -1) << c.name;
    Lines expected = {"I System has differing segment sizes DDR."};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(lines(), expected) << c.name;
  }
}

TEST_F(SegmentTable, FlagFileFailures) {
  tree.blocks(0, 8, "Movable");
  geometry(128, 512, 0, 7);
  // A flag file that exists but cannot be read fails the build without a line, whereas a missing
  // one means equal sizes.
  tree.unreadable("/sys/kernel/mem-offline/differing_seg_sizes");
  EXPECT_EQ(impl::pasr_initialize_segment_info(manager), -1);
  EXPECT_TRUE(lines().empty());
  tree.remove("/sys/kernel/mem-offline/differing_seg_sizes");
  const std::pair<const char*, const char*> cases[] = {
      {"yes\n", "yes"},
      {"-2147483649\n", "-2147483649"},  // past 32 bits either way
      {"2147483648\n", "2147483648"},
      {"", ""},  // read, but empty
  };
  for (const auto& [text, shown] : cases) {
    tree.differing_flag(text);
    // The message quotes the text without its newline, so "yes\n" is shown as 'yes', and an empty
    // file as a pair of quotes with nothing between.
    EXPECT_EQ(impl::pasr_initialize_segment_info(manager), -1) << text;
    EXPECT_EQ(lines(), Lines{"E Invalid number in /sys/kernel/mem-offline/differing_seg_sizes: '" +
                             std::string(shown) + "'"});
  }
}

TEST_F(SegmentTable, DifferingSizesWithNoSegments) {
  tree.seg_info({}).differing_flag("1\n");
  ASSERT_EQ(impl::pasr_initialize_segment_info(manager), 0);
  EXPECT_EQ(manager->num_ddr_segments, 0u);
  EXPECT_NE(manager->ddr_segments, nullptr);
}

TEST_F(SegmentTable, BlockCountsPastSixteenBitsFailInsteadOfWrapping) {
  tree.blocks(0, 8, "Movable");
  // With blocks of 1 MB the segment size is also the block count. Cut to 16 bits, 65536 and 131072
  // would become 0 and 65537 would become 1, so the build has to refuse them before storing the
  // count.
  for (uint64_t segment_mb : {65536u, 65537u, 131072u}) {
    geometry(1, segment_mb, 0, 7);
    EXPECT_EQ(impl::initialize_equal_sizes_segments(manager), -1) << segment_mb;
    EXPECT_EQ(lines(), Lines{"E Memblocks per segment " + std::to_string(segment_mb) +
                             " does not fit in 16 bits. PASR is unusable."});
  }
  geometry(1, 65535, 0, 7);  // the largest count that fits: a range too short for one segment
  EXPECT_EQ(impl::initialize_equal_sizes_segments(manager), 0);
  EXPECT_EQ(manager->num_ddr_segments, 0u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child: the build must fail as an allocation that cannot be had.
void build_under_address_space_limit(int32_t (*build)(impl::pasr_manager*), impl::pasr_manager* manager,
                                     const Lines& expected) {
  // 16 GiB of address space. The limit holds for the whole process, which is why this runs in a
  // child that ends here.
  const rlimit limit = {16ull << 30, 16ull << 30};
  setrlimit(RLIMIT_AS, &limit);
  pasr_host::LogCapture log;
  const int32_t result = build(manager);
  const Lines got = take_lines(log);
  if (result != -1 || got != expected) {
    // The parent sees only the child's exit code and stderr, so a mismatch is printed and turned
    // into exit code 1.
    fprintf(stderr, "result %d, lines %s\n", result, testing::PrintToString(got).c_str());
    _exit(1);
  }
  impl::free_pasrmanager(manager);  // as a failed start-up does: the count may stand without its table
  _exit(0);
}
#endif

TEST_F(SegmentTable, ATableThatCannotBeHadFailsTheBuild) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators do not honour an address-space limit";
#else
  // 2^32-1 segments pass the number check and then cannot be had; nor can
  // 10^12 equal segments. The limit on the address space makes sure the table
  // is refused rather than built.
  tree.blocks(0, 8, "Movable").seg_info({{0, 4}}).differing_flag("1\n");
  // Replaces the count of 1 that goes with the single listed segment; the table is sized from this
  // number, before any segment's own files matter.
  tree.file("/sys/kernel/mem-offline/num_segment", "4294967295\n");
  geometry(128, 512, 0, 7);
  lines();
  EXPECT_EXIT(build_under_address_space_limit(impl::pasr_initialize_segment_info, manager,
                                              {"I System has differing segment sizes DDR.",
                                               "E pasr_manager->ddr_segments alloc failed."}),
              testing::ExitedWithCode(0), "");
  // 4 * 10^12 blocks at 4 per segment make the 10^12 segments. The child above freed only its own
  // copy of the manager, so the parent's can be used again.
  geometry(128, 512, 0, 3999999999999);
  EXPECT_EXIT(build_under_address_space_limit(impl::initialize_equal_sizes_segments, manager,
                                              {"E pasr_manager->ddr_segments alloc failed."}),
              testing::ExitedWithCode(0), "");
#endif
}
