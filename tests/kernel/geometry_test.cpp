/*
 * Checks the readers that turn sysfs text into the block size, the segment size, the movable block
 * range and the allocated_bytes path. Tests lay files into the fixture's tree, call a reader and
 * compare its return value, its output and the log that lines() returns. The readers go through
 * process-wide state, the installed tree and allocated_bytes_path, so a test that runs through
 * several layouts installs and clears these itself.
 */
#include "kernel/geometry.h"

#include "tests/fixtures/tree_test.h"

#include <algorithm>
#include <filesystem>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {
using Geometry = TreeTest;
// No case below expects 777, so an output that still holds it after a call was not stored to.
constexpr uint64_t kUntouched = 777;

// Opening the iterator adds a descriptor of its own to the count, on both calls alike, so
// comparing two counts still shows a leak of one.
size_t open_descriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.is_symlink();
  return count;
}
}  // namespace

TEST_F(Geometry, CheckDirExists) {
  const size_t descriptors = open_descriptors();
  EXPECT_TRUE(impl::check_dir_exists("/sys/devices/system/memory"));
  EXPECT_EQ(open_descriptors(), descriptors);  // the directory is closed again
  EXPECT_FALSE(impl::check_dir_exists("/sys/nothing"));
  EXPECT_FALSE(impl::check_dir_exists("/proc/meminfo"));
  EXPECT_EQ(lines(), (Lines{
                         "E /sys/nothing(): the path does not exist!",
                         "E Failed to open directory /proc/meminfo: Not a directory (20)",
                     }));
}

// The text is hex without a prefix and the result is whole MiB: 8000000 is 134217728 bytes, so
// 128. 180000 is 1.5 MiB and rounds down to 1, while 80000 is half a MiB, and a result of 0 MiB
// counts as a failure.
TEST_F(Geometry, MemblockSizeFromHexBytes) {
  const std::pair<const char*, int64_t> cases[] = {
      {"8000000\n", 128},  {"8000000", 128},   {"100000\n", 1}, {"80000\n", -1},
      {"fffff\n", -1},     {"180000\n", 1},    {"zz\n", -1},    {"", -1},
      {"ffffffffffffffffff\n", -1}, {"a000000\n", 160}, {"-8000000\n", -1},
  };
  for (const auto& [text, expected] : cases) {
    tree.file("/sys/devices/system/memory/block_size_bytes", text);
    uint64_t size = kUntouched;
    const int32_t result = impl::pasr_get_memblock_size(&size);
    if (expected < 0) {
      EXPECT_EQ(result, -1) << text;
      EXPECT_EQ(size, kUntouched) << text;
    } else {
      EXPECT_EQ(result, 0) << text;
      EXPECT_EQ(size, static_cast<uint64_t>(expected)) << text;
    }
  }
  tree.remove("/sys/devices/system/memory/block_size_bytes");
  uint64_t size = kUntouched;
  EXPECT_EQ(impl::pasr_get_memblock_size(&size), -1);
  EXPECT_EQ(size, kUntouched);
  EXPECT_TRUE(lines().empty());
}

// Decimal this time: 20000000 is 19.07 MiB and gives 19; 1048575 is one byte short of a MiB and
// fails.
TEST_F(Geometry, SegmentSizeFromDecimalBytes) {
  const std::pair<const char*, int64_t> cases[] = {
      {"536870912\n", 512}, {"536870913\n", 512}, {"1048576\n", 1},
      {"1048575\n", -1},    {"0\n", -1},          {"-536870912\n", -1},
      {"abc\n", -1},        {"20000000\n", 19},
  };
  for (const auto& [text, expected] : cases) {
    tree.file("/sys/kernel/mem-offline/offline_granule", text);
    uint64_t size = kUntouched;
    const int32_t result = impl::pasr_get_ddr_segment_size(&size);
    EXPECT_EQ(result, expected < 0 ? -1 : 0) << text;
    EXPECT_EQ(size, expected < 0 ? kUntouched : static_cast<uint64_t>(expected)) << text;
  }
}

// The range may have holes: 7, 8 and 11 to 19 have no movable block, yet it runs from 4 to 20.
TEST_F(Geometry, MovableRangeIsLowestToHighestMovableBlock) {
  tree.block_size(128_MiB).blocks(0, 4, "Normal").blocks(4, 3, "Movable").blocks(9, 2, "Movable");
  tree.file("/sys/devices/system/memory/memory20/valid_zones", "Normal Movable\n")  // offline candidate
      .removable(20, "1\n");
  // Not movable: zones that cannot be read, and a word past the 39 bytes a
  // 40-byte buffer holds.
  tree.unreadable("/sys/devices/system/memory/memory30/valid_zones").removable(30, "1\n");
  // 33 spaces and the 7 letters of Movable make 40 characters, so the first 39 end in Movabl and
  // do not match.
  tree.file("/sys/devices/system/memory/memory31/valid_zones", std::string(33, ' ') + "Movable\n")
      .removable(31, "1\n");
  impl::pasr_manager m = {};
  const size_t descriptors = open_descriptors();
  EXPECT_EQ(impl::pasr_get_memblock_index(&m), 0);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(m.memblock_start_idx, 4u);
  EXPECT_EQ(m.memblock_end_idx, 20u);
  EXPECT_TRUE(lines().empty());
}

// Blocks 3 and 4 stay in the range although one reads 0 and the other cannot be read: each costs a
// log line and nothing more.
TEST_F(Geometry, RemovableIsOnlyReported) {
  tree.blocks(0, 2, "Normal").blocks(2, 3, "Movable").removable(3, "0\n").unreadable(
      "/sys/devices/system/memory/memory4/removable");
  tree.removable(2, "1");  // one byte, no newline: removable
  impl::pasr_manager m = {};
  EXPECT_EQ(impl::pasr_get_memblock_index(&m), 0);
  EXPECT_EQ(m.memblock_start_idx, 2u);
  EXPECT_EQ(m.memblock_end_idx, 4u);
  Lines got = lines();
  std::sort(got.begin(), got.end());  // directory order is the file system's
  EXPECT_EQ(got, (Lines{
                     "E Memblock 3 removable is not = 1. Continuing anyway..",
                     "E Memblock 4 removable is not = 1. Continuing anyway..",
                 }));
}

TEST_F(Geometry, MovableRangeFailures) {
  impl::pasr_manager m = {};
  m.memblock_start_idx = kUntouched;
  m.memblock_end_idx = kUntouched;

  tree.blocks(0, 4, "Normal");  // nothing movable
  EXPECT_EQ(impl::pasr_get_memblock_index(&m), -1);

  tree.blocks(0, 1, "Movable");  // memory0 alone gives a highest index of 0
  EXPECT_EQ(impl::pasr_get_memblock_index(&m), -1);
  EXPECT_EQ(m.memblock_start_idx, kUntouched);
  EXPECT_EQ(m.memblock_end_idx, kUntouched);
  EXPECT_TRUE(lines().empty());

  tree.remove("/sys/devices/system/memory");
  EXPECT_EQ(impl::pasr_get_memblock_index(&m), -1);
  EXPECT_EQ(lines(), Lines{"E Could not open directory /sys/devices/system/memory"});
}

// The stored path keeps %llu for the block number. The choice depends on which file exists for the
// block at memblock_start_idx, here 6; with both layouts present, mem-offline wins.
TEST_F(Geometry, AllocatedBytesLayoutOfTheFirstMovableBlock) {
  using Layout = SysrootTree::AllocatedLayout;
  const std::pair<Layout, const char*> cases[] = {
      {Layout::kMemOffline, "/sys/kernel/mem-offline/memory%llu/allocated_bytes"},
      {Layout::kHotplug, "/sys/devices/system/memory/memory%llu/allocated_bytes"},
      {Layout::kBoth, "/sys/kernel/mem-offline/memory%llu/allocated_bytes"},
  };
  for (const auto& [layout, expected] : cases) {
    SysrootTree fresh;
    fresh.allocated_layout(layout).allocated(6, 0);
    fresh.install();
    // The path is a global that outlives a case, so a value left by the last layout could pass for
    // this one's.
    impl::allocated_bytes_path.clear();
    impl::pasr_manager m = {};
    m.memblock_start_idx = 6;
    EXPECT_EQ(impl::pasr_get_allocated_bytes_path(&m), 0);
    EXPECT_EQ(impl::allocated_bytes_path, expected);
  }
  // The fixture's own tree has no allocated_bytes file for block 6, so neither layout is found and
  // the path must stay empty.
  tree.install();
  impl::allocated_bytes_path.clear();
  impl::pasr_manager m = {};
  m.memblock_start_idx = 6;
  EXPECT_EQ(impl::pasr_get_allocated_bytes_path(&m), -1);
  EXPECT_TRUE(impl::allocated_bytes_path.empty());
}
