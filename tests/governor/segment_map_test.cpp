// Which blocks make up each segment, and how many of them are offline, from
// fixture trees laid out like the kernel's files.

#include "governor/kernel_figures.h"
#include "governor/segment_map.h"

#include "tests/fixtures/sysroot_tree.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

using namespace pasr_governor;
using namespace pasr_test;

namespace pasr_governor {

bool operator==(const SegmentBlocks& a, const SegmentBlocks& b) {
  return a.first == b.first && a.count == b.count && a.mb == b.mb;
}
void PrintTo(const SegmentBlocks& s, std::ostream* out) { *out << "{" << s.first << ", " << s.count << ", " << s.mb << "}"; }

}  // namespace pasr_governor

namespace {

class SegmentMap : public testing::Test {
 protected:
  void TearDown() override { sysroot_set(nullptr); }
  SysrootTree tree_;
};

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

TEST_F(SegmentMap, EqualRunsFromTheLowestMovableBlock) {
  lay_out_phone(tree_);  // blocks 0..3 Normal, 4..15 Movable, 4 blocks a segment
  tree_.install();
  const std::optional<std::vector<SegmentBlocks>> map = read_segment_map(3);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, (std::vector<SegmentBlocks>{{4, 4, 512}, {8, 4, 512}, {12, 4, 512}}));
}

TEST_F(SegmentMap, TheDriversListWhereSizesDiffer) {
  tree_.block_size(128_MiB).blocks(0, 4, "Normal").blocks(4, 20, "Movable");
  // One entry more than the service counts: it is not read.
  tree_.differing_flag("1\n").seg_info({{4, 2}, {6, 8}, {14, 4}, {18, 6}});
  tree_.install();
  const std::optional<std::vector<SegmentBlocks>> map = read_segment_map(3);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, (std::vector<SegmentBlocks>{{4, 2, 256}, {6, 8, 1024}, {14, 4, 512}}));

  // A segment the list lacks: no map.
  tree_.remove("/sys/kernel/mem-offline/seg_info/segment2");
  EXPECT_EQ(read_segment_map(3), std::nullopt);
}

TEST_F(SegmentMap, OfflineBlocksCountedUpToAnUnreadableOne) {
  lay_out_phone(tree_);
  tree_.state(4, "offline\n").state(5, "offline\n").state(6, "offline\n").state(7, "offline\n");
  tree_.state(8, "offline\n").state(10, "offline\n");
  tree_.state(12, "offline\n");
  // Opened, but its read fails (EISDIR): the count stops there.
  tree_.remove("/sys/devices/system/memory/memory13/state").dir("/sys/devices/system/memory/memory13/state");
  tree_.state(14, "offline\n");
  tree_.install();
  const std::vector<SegmentBlocks> map = *read_segment_map(3);
  const std::vector<uint64_t> offline = read_offline_blocks(map);
  EXPECT_EQ(offline, (std::vector<uint64_t>{4, 2, 1}));
  EXPECT_EQ(offline_segments(map, offline), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(count_partly_offline(map, offline), 2u);
}

// A phone reads these files every minute for months.
TEST_F(SegmentMap, NoDescriptorIsKeptOverManyLooks) {
  lay_out_phone(tree_);
  tree_.install();
  KeptFile meminfo(kMeminfoFile);
  ASSERT_TRUE(meminfo.read().has_value());  // the one it keeps
  const size_t before = open_descriptors();
  for (int look = 0; look < 300; ++look) {
    const std::optional<std::vector<SegmentBlocks>> map = read_segment_map(3);
    ASSERT_TRUE(map.has_value());
    read_offline_blocks(*map);
    ASSERT_TRUE(meminfo.read().has_value());
  }
  EXPECT_EQ(open_descriptors(), before);
}
