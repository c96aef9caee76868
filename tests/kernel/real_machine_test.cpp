// The readers on this machine's own /proc and /sys, read-only.

#include "kernel/geometry.h"
#include "kernel/statistics.h"
#include "state/manager_state.h"
#include "tests/fixtures/tree_test.h"

#include <sysroot/sysroot.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

// Reads until end of file and asks for no size, because /proc files report a size of 0. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An independent reading of one zone's "key value" lines, by zone name.
std::map<std::string, uint64_t> zone_values(const std::string& text, const std::string& zone) {
  std::map<std::string, uint64_t> values;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("Node ", 0) == 0) {
      std::istringstream header(line);
      std::string node, number, word, name;
      header >> node >> number >> word >> name;
      // The header "Node 0, zone   Normal" splits into "Node", "0,", "zone" and "Normal". Each
      // header sets this anew, so the next zone ends the collection; on a second node the same
      // zone's values replace the first node's.
      inside = name == zone;
      continue;
    }
    if (!inside) continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "protection:") {
      std::string first;
      fields >> first;
      // The field looks like "(0,": substr drops the bracket and stoull stops at the comma.
      values[key] = std::stoull(first.substr(1));
    } else if (key == "pages") {
      continue;
    } else {
      uint64_t value = 0;
      // Keys keep their colon, so a per-CPU "high:" line does not replace the watermark "high".
      if (fields >> value) values[key] = value;
    }
  }
  return values;
}

// Resets on both sides, because the readers go through process-wide state that a test with a tree
// may have left changed.
class RealMachine : public testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }
};

}  // namespace

TEST_F(RealMachine, MeminfoAgreesWithProc) {
  if (access("/proc/meminfo", R_OK) != 0) GTEST_SKIP() << "/proc/meminfo is absent here";
  impl::meminfo info = {};
  ASSERT_EQ(impl::get_meminfo(&info), 0);
  std::istringstream in(slurp("/proc/meminfo"));
  std::string key;
  uint64_t mem_total = 0;
  uint64_t cma_total = 0;
  while (in >> key) {
    uint64_t value = 0;
    in >> value;
    in.ignore(1000, '\n');
    if (key == "MemTotal:") mem_total = value;
    if (key == "CmaTotal:") cma_total = value;
  }
  EXPECT_EQ(info.mem_total, mem_total);
  EXPECT_EQ(info.cma_total, cma_total);
  // MemFree moves between the reader's read and the test's own, so it is only required to be above
  // 0; the totals must match exactly.
  EXPECT_GT(info.mem_free, 0u);
  uint64_t ram = 0;
  ASSERT_EQ(impl::pasr_get_ram_size(&ram), 0);
  EXPECT_EQ(ram, mem_total >> 10);
}

TEST_F(RealMachine, ZoneinfoSnapshotReadsAsTheFileSays) {
  if (access("/proc/zoneinfo", R_OK) != 0) GTEST_SKIP() << "/proc/zoneinfo is absent here";
  // A snapshot, so that counters moving between two reads cannot disagree.
  const std::string text = slurp("/proc/zoneinfo");
  SysrootTree tree;
  tree.file("/proc/zoneinfo", text);
  tree.install();
  impl::zone z = {};
  ASSERT_EQ(impl::get_zoneinfo(&z), 0);
  const auto normal = zone_values(text, "Normal");
  // at() below throws on a missing key, so a kernel with no Normal zone has to leave here.
  if (normal.empty()) GTEST_SKIP() << "this kernel lists no Normal zone";
  EXPECT_EQ(z.normal.nr_free_pages, normal.at("nr_free_pages"));
  EXPECT_EQ(z.normal.min, normal.at("min"));
  EXPECT_EQ(z.normal.low, normal.at("low"));
  EXPECT_EQ(z.normal.high, normal.at("high"));
  EXPECT_EQ(z.normal.protection, normal.at("protection:"));
  const auto movable = zone_values(text, "Movable");
  if (movable.count("nr_free_pages")) {
    EXPECT_EQ(z.movable.nr_free_pages, movable.at("nr_free_pages"));
  } else {
    EXPECT_EQ(z.movable.nr_free_pages, 0u);  // an empty Movable zone prints no counters
  }
}

// The live file is read twice here, so the test compares watermarks, which do not follow each
// allocation as nr_free_pages does.
TEST_F(RealMachine, ZoneinfoWatermarksAgreeWithProc) {
  if (access("/proc/zoneinfo", R_OK) != 0) GTEST_SKIP() << "/proc/zoneinfo is absent here";
  impl::zone z = {};
  ASSERT_EQ(impl::get_zoneinfo(&z), 0);
  const auto normal = zone_values(slurp("/proc/zoneinfo"), "Normal");
  if (normal.empty()) GTEST_SKIP() << "this kernel lists no Normal zone";
  EXPECT_EQ(z.normal.low, normal.at("low"));
  EXPECT_EQ(z.normal.high, normal.at("high"));
}

TEST_F(RealMachine, MemblockSizeAgreesWithSys) {
  const char* path = "/sys/devices/system/memory/block_size_bytes";
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is absent here";
  // The file holds hex digits without a prefix, hence base 16: 8000000 is 134217728, and >> 20
  // gives 128.
  const uint64_t bytes = std::stoull(slurp(path), nullptr, 16);
  uint64_t mb = 0;
  ASSERT_EQ(impl::pasr_get_memblock_size(&mb), 0);
  EXPECT_EQ(mb, bytes >> 20);
}
