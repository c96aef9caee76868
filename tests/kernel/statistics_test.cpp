#include "kernel/statistics.h"

#include "state/manager_state.h"
#include "tests/fixtures/tree_test.h"

#include <cstring>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

using Meminfo = TreeTest;
using Zoneinfo = TreeTest;
using BlockAllocated = TreeTest;

impl::meminfo read_meminfo(const std::string& text) {
  impl::meminfo info = {};
  EXPECT_EQ(impl::get_meminfo(&info), 0) << text;
  return info;
}

}  // namespace

TEST_F(Meminfo, ReadsTheSevenValues) {
  MeminfoValues v;
  v.mem_total = 7864320;
  v.mem_free = 123456;
  v.active_file = 11;
  v.inactive_file = 22;
  v.s_reclaimable = 33;
  v.cma_total = 44;
  v.cma_free = 55;
  tree.meminfo(v);
  const impl::meminfo info = read_meminfo("full");
  EXPECT_EQ(info.mem_total, 7864320u);
  EXPECT_EQ(info.mem_free, 123456u);
  EXPECT_EQ(info.active_file, 11u);
  EXPECT_EQ(info.inactive_file, 22u);
  EXPECT_EQ(info.s_reclaimable, 33u);
  EXPECT_EQ(info.cma_total, 44u);
  EXPECT_EQ(info.cma_free, 55u);
}

TEST_F(Meminfo, KeysAnywhereLaterLinesWinMissingKeysStayZero) {
  const std::string text =
      "MemTotal:        1000 kB\n"
      "\n"
      "MemFree:          10 kB\n"
      "Inactive(file):   30 kB\n"
      "x SReclaimable:   40 kB\n"
      "MemFree:          20 kB\n";
  tree.file("/proc/meminfo", text);
  const impl::meminfo info = read_meminfo(text);
  EXPECT_EQ(info.mem_total, 1000u);
  EXPECT_EQ(info.mem_free, 20u);
  EXPECT_EQ(info.active_file, 0u);  // not found inside "Inactive(file):"
  EXPECT_EQ(info.inactive_file, 30u);
  EXPECT_EQ(info.s_reclaimable, 40u);
  EXPECT_EQ(info.cma_total, 0u);
  EXPECT_EQ(info.cma_free, 0u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Meminfo, UnreadableFileFailsBeforeStoring) {
  tree.remove("/proc/meminfo");
  impl::meminfo info = {};
  info.mem_free = 9;
  EXPECT_EQ(impl::get_meminfo(&info), -1);
  EXPECT_EQ(info.mem_free, 9u);
  EXPECT_EQ(lines(), Lines{"E failed to get meminfo"});
}

TEST_F(Meminfo, RamSizeInWholeMegabytes) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"MemTotal: 2047 kB\n", 1},
      {"MemTotal: 2048 kB\n", 2},
      {"MemTotal: 7864320 kB\n", 7680},
      {"MemFree: 5 kB\n", 0},  // no MemTotal line: 0 MB, and success
  };
  for (const auto& [text, expected] : cases) {
    tree.file("/proc/meminfo", text);
    uint64_t ram = 99;
    EXPECT_EQ(impl::pasr_get_ram_size(&ram), 0);
    EXPECT_EQ(ram, expected) << text;
  }
  tree.remove("/proc/meminfo");
  tree.install();  // the reader keeps its descriptor until the root changes
  uint64_t ram = 99;
  EXPECT_EQ(impl::pasr_get_ram_size(&ram), -1);
  EXPECT_EQ(ram, 99u);
  EXPECT_EQ(lines(), (Lines{"E failed to get meminfo", "D Couldn't get meminfo"}));
}

TEST_F(Zoneinfo, ReadsNormalAndMovableOfAModernLayout) {
  ZoneCounters normal{100, 200, 4096, 300, 10, 20, 30, 55, 5000};
  ZoneCounters movable{400, 500, 0, 600, 40, 50, 60, 0, 9000};
  tree.zoneinfo(normal, movable);
  impl::zone z = {};
  EXPECT_EQ(impl::get_zoneinfo(&z), 0);
  const impl::zone_stats want_normal = {100, 200, 4096, 300, 10, 20, 30, 55};
  const impl::zone_stats want_movable = {400, 500, 0, 600, 40, 50, 60, 0};
  EXPECT_EQ(0, memcmp(&z.normal, &want_normal, sizeof(want_normal)));
  EXPECT_EQ(0, memcmp(&z.movable, &want_movable, sizeof(want_movable)));
  EXPECT_TRUE(lines().empty());
}

TEST_F(Zoneinfo, WhichLinesAreStored) {
  struct Case {
    const char* name;
    const char* text;
    uint64_t normal_free, movable_free, normal_low;
  };
  const Case cases[] = {
      {"the line after the first zone line is never stored",
       "Node 0, zone   Normal\nnr_free_pages 5\n  low 7\nnr_free_pages 6\n", 6, 0, 7},
      {"a key on the line after the first zone line is lost", "Node 0, zone   Normal\n  low 7\nnr_free_pages 6\n",
       6, 0, 0},
      {"zones before the first Normal or Movable are skipped",
       "Node 0, zone      DMA\nnr_free_pages 1\n  low 9\nNode 0, zone   Normal\n  pages free 2\n"
       "nr_free_pages 3\n",
       3, 0, 0},
      {"a header naming Movable wins over Normal",
       "Node 0, zone   Normal\nx\nNode 0, zone Movable(Normal)\nnr_free_pages 8\n", 0, 8, 0},
      {"a later zone that is neither keeps its lines out",
       "Node 0, zone  Movable\nx\nnr_free_pages 4\nNode 0, zone   Device\nnr_free_pages 0\n", 0, 4, 0},
      {"a longer counter name is not its prefix's key",
       "Node 0, zone   Normal\nx\nnr_free_pages 9\nnr_free_pages_blocks 4\n  low_x 3\n", 9, 0, 0},
      {"neither word anywhere stores nothing", "Node 0, zone      DMA\nnr_free_pages 1\n", 0, 0, 0},
      {"empty text", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    tree.file("/proc/zoneinfo", c.text);
    impl::zone z = {};
    EXPECT_EQ(impl::get_zoneinfo(&z), 0) << c.name;
    EXPECT_EQ(z.normal.nr_free_pages, c.normal_free) << c.name;
    EXPECT_EQ(z.movable.nr_free_pages, c.movable_free) << c.name;
    EXPECT_EQ(z.normal.low, c.normal_low) << c.name;
  }
}

TEST_F(Zoneinfo, UnreadableFileFailsBeforeStoring) {
  tree.remove("/proc/zoneinfo");
  impl::zone z = {};
  z.normal.low = 3;
  EXPECT_EQ(impl::get_zoneinfo(&z), -1);
  EXPECT_EQ(z.normal.low, 3u);
  EXPECT_EQ(lines(), Lines{"E failed to get zoneinfo"});
}

TEST_F(BlockAllocated, ReadsDecimalBytes) {
  impl::allocated_bytes_path = "/sys/kernel/mem-offline/memory%llu/allocated_bytes";
  const std::pair<const char*, int32_t> cases[] = {
      {"640\n", 640},   {"  12\n", 12},    {"0\n", 0},        {"4294967295\n", -1},
      {"4294967296\n", -1}, {"abc\n", -1}, {"\n", -1},        {"-5\n", -1},
      {"2147483648\n", INT32_MIN},  // a count of 2^31 or more cannot be told from a negative one
  };
  for (const auto& [text, expected] : cases) {
    tree.file("/sys/kernel/mem-offline/memory7/allocated_bytes", text);
    EXPECT_EQ(impl::pasr_get_block_allocated_bytes(7), expected) << text;
  }
  EXPECT_EQ(impl::pasr_get_block_allocated_bytes(8), -1);  // no such file
  EXPECT_TRUE(lines().empty());
}

TEST_F(BlockAllocated, NoPathChosenTouchesNoFile) {
  tree.file("/sys/kernel/mem-offline/memory7/allocated_bytes", "640\n");
  impl::allocated_bytes_path.clear();
  EXPECT_EQ(impl::pasr_get_block_allocated_bytes(7), -1);
}
