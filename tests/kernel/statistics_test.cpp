/*
 * Checks the readers of /proc/meminfo, /proc/zoneinfo and a block's allocated_bytes in three ways:
 * against expected values for small texts, against line-by-line reference readers on many
 * generated texts, and with a FIFO or device in the place of the file. The statistics readers keep
 * descriptors between calls, so a test that removes a file already read installs the tree again or
 * calls close_statistics_files() before the next read. Block reads depend on the global
 * allocated_bytes_path, which tests set or clear before the call.
 */
#include "kernel/statistics.h"

#include "kernel/geometry.h"
#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fixtures/tree_test.h"
#include "tests/fuzz/line_readers.h"
#include "tests/platform/fifo_writer.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

using Meminfo = TreeTest;
using Zoneinfo = TreeTest;
using BlockAllocated = TreeTest;

// The text argument only labels a failure; the file must already be in the tree. The struct starts
// zeroed, so a key the reader does not find reads as 0.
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

// A key is found anywhere in its line, but a line stores one value: the last line gives CmaTotal 5
// and leaves cma_free at 0.
TEST_F(Meminfo, KeysAnywhereLaterLinesWinMissingKeysStayZero) {
  const std::string text =
      "MemTotal:        1000 kB\n"
      "\n"
      "MemFree:          10 kB\n"
      "Inactive(file):   30 kB\n"
      "x SReclaimable:   40 kB\n"
      "MemFree:          20 kB\n"
      "CmaTotal: 5 kB CmaFree: 6 kB\n";  // two keys: the first in the key order wins
  tree.file("/proc/meminfo", text);
  const impl::meminfo info = read_meminfo(text);
  EXPECT_EQ(info.mem_total, 1000u);
  EXPECT_EQ(info.mem_free, 20u);
  EXPECT_EQ(info.active_file, 0u);  // not found inside "Inactive(file):"
  EXPECT_EQ(info.inactive_file, 30u);
  EXPECT_EQ(info.s_reclaimable, 40u);
  EXPECT_EQ(info.cma_total, 5u);
  EXPECT_EQ(info.cma_free, 0u);
  EXPECT_TRUE(lines().empty());
}

// The 9 would be lost if the reader cleared the struct before it had the text.
TEST_F(Meminfo, UnreadableFileFailsBeforeStoring) {
  tree.remove("/proc/meminfo");
  impl::meminfo info = {};
  info.mem_free = 9;
  EXPECT_EQ(impl::get_meminfo(&info), -1);
  EXPECT_EQ(info.mem_free, 9u);
  EXPECT_EQ(lines(), Lines{"E failed to get meminfo"});
}

// kB divided by 1024 and rounded down: 2047 gives 1, and 7864320 gives 7680.
TEST_F(Meminfo, RamSizeInWholeMegabytes) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"MemTotal: 2047 kB\n", 1},
      {"MemTotal: 2048 kB\n", 2},
      {"MemTotal: 7864320 kB\n", 7680},
      {"MemFree: 5 kB\n", 0},  // no MemTotal line: 0 MB, and success
  };
  for (const auto& [text, expected] : cases) {
    // No install between the cases: the reader has to pick up the new text on every call although
    // it keeps its descriptor.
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

// The fixture takes nine counters per zone but zone_stats is compared with eight: the last ones,
// 5000 and 9000, must land in no field.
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
  // The line after a header is lost only at the first Normal or Movable header. Where Normal
  // follows Movable, the line directly below it is stored and normal_free is 3. The x lines in the
  // texts take up the lost place.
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
      {"a later Normal header takes the lines after it",
       "Node 0, zone  Movable\nx\nNode 0, zone   Normal\nnr_free_pages 3\n", 3, 0, 0},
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

// The result is an int32_t in which -1 means failure, so 4294967295, whose 32 bits are the same as
// those of -1, cannot be told from one. 2147483648 is 2^31 and comes back as -2147483648.
TEST_F(BlockAllocated, ReadsDecimalBytes) {
  // %llu takes the block number, so block 7 reads memory7/allocated_bytes and block 8 finds no
  // file.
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

// The file is there and holds 640, so the -1 has to come from the empty path.
TEST_F(BlockAllocated, NoPathChosenTouchesNoFile) {
  tree.file("/sys/kernel/mem-offline/memory7/allocated_bytes", "640\n");
  impl::allocated_bytes_path.clear();
  EXPECT_EQ(impl::pasr_get_block_allocated_bytes(7), -1);
}

// The one-pass readers against the line-by-line reference readers, on texts
// chosen to land keys on every side of the scan's 16-byte steps, and on many
// texts assembled from the fragments that decide a line.
namespace {

using Agreement = TreeTest;

// Makes control bytes visible in failure messages. Without the cast a byte of 0x80 or more would
// be negative where char is signed, and be taken for a control byte.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\x" + std::to_string(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// Both files get the same text, so each reader also meets the other's keys as noise. ASSERT_EQ
// returns from this helper only; a caller that wants to stop has to ask HasFailure().
void expect_agreement(SysrootTree& tree, const std::string& text) {
  tree.file("/proc/meminfo", text);
  tree.file("/proc/zoneinfo", text);
  impl::meminfo info;
  impl::meminfo want_info;
  // Filled with a pattern, not zeros, so that a field left alone by one reader and set to 0 by the
  // other shows as a difference.
  memset(&info, 0xa5, sizeof(info));
  memset(&want_info, 0xa5, sizeof(want_info));
  ASSERT_EQ(impl::get_meminfo(&info), 0);
  pasr_fuzz::line_read_meminfo(text, &want_info);
  EXPECT_EQ(0, memcmp(&info, &want_info, sizeof(info))) << "meminfo of '" << shown(text) << "'";

  impl::zone zones;
  impl::zone want_zones;
  memset(&zones, 0xa5, sizeof(zones));
  memset(&want_zones, 0xa5, sizeof(want_zones));
  ASSERT_EQ(impl::get_zoneinfo(&zones), 0);
  pasr_fuzz::line_read_zoneinfo(text, &want_zones);
  EXPECT_EQ(0, memcmp(&zones, &want_zones, sizeof(zones))) << "zoneinfo of '" << shown(text) << "'";
}

}  // namespace

// Pads of 0 to 33 move each sample through two full 16-byte steps and two offsets more. With 12
// samples in 3 forms that is 12 * 34 * 3 = 1224 texts.
TEST_F(Agreement, KeysAtEveryOffsetOfTheScan) {
  const char* const samples[] = {
      "MemTotal: 12 kB", "Inactive(file): 7", "x CmaFree: 5 MemFree: 6", "SReclaimable:",
      "Node 0, zone   Normal\nskipped 1\n  nr_free_pages 3", "zone Movable\nx\nnr_slab_reclaimable 4",
      "Normal\n\n\nnr_file_pages 9\n nr_file_pages 8", "Movable\nx\n        min 2\n high 3\nlow 4",
      "Normal\nx\nprotection: (5, 6)\nnr_free_pages_blocks 1\nnr_kernel_misc_reclaimable",
      // Unpadded, these begin with a key's anchor: no key fits before it.
      "e: 1\nMemFree: 2", "l: 3 MemTotal: 4", "): 5\nInactive(file): 6",
  };
  for (const char* sample : samples) {
    for (size_t pad = 0; pad <= 33; ++pad) {
      const std::string padded = std::string(pad, ' ') + sample;
      expect_agreement(tree, padded);
      expect_agreement(tree, padded + "\n");
      // Here the padding is empty lines, which puts the sample at a line start, and the tail of y
      // changes its distance from the end of the text.
      expect_agreement(tree, std::string(pad, '\n') + sample + "\n" + std::string(pad, 'y'));
    }
  }
}

TEST_F(Agreement, TextsOfTheKernelAndTheFixtures) {
  for (const char* path : {"/proc/meminfo", "/proc/zoneinfo"}) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_agreement(tree, text);
  }
  expect_agreement(tree, meminfo_text(MeminfoValues()));
  expect_agreement(tree, zoneinfo_text(ZoneCounters{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                       ZoneCounters{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // The length is given because a plain char pointer would stop at the first NUL. 24 is 11
  // characters, the NUL, 11 characters and the literal's closing NUL.
  expect_agreement(tree, std::string("MemTotal: 5\0MemFree: 6\n", 24));  // the text ends at a NUL
}

TEST_F(Agreement, TextsAssembledFromDecidingFragments) {
  const char* const fragments[] = {
      "\n", "\n\n", " ", "  ", "7", "123 ", "x", "_", ":", "(",
      "Normal", "Movable", " zone ", "zone", "Node 0, zone   Normal", " zone Movable",
      "nr_free_pages", "nr_free_pages_blocks", "nr_file_pages", "nr_kernel_misc_reclaimable",
      "nr_slab_reclaimable", "nr_slab_reclaimable2", "min ", "min", "low ", "low", "high ", "high:",
      "protection", "protection:", "protections", "MemTotal:", "MemFree:", "Active(file):",
      "Inactive(file):", "SReclaimable:", "CmaTotal:", "CmaFree:", "Cma", "Free:",
  };
  const size_t count = sizeof(fragments) / sizeof(fragments[0]);
  // A fixed seed gives the same texts on each run, so a failure comes back. It must not be 0:
  // shifts and xors of 0 stay 0.
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    const size_t pieces = next() % 40;
    for (size_t i = 0; i < pieces; ++i) text += fragments[next() % count];
    expect_agreement(tree, text);
    if (HasFailure()) break;
  }
}

// Kernel files are regular files. A FIFO or a device node in the place of one
// must fail the read at once, not block start-up or a request, and must not
// pass for an empty text.
TEST_F(Meminfo, KernelFilesThatAreNotRegularFilesFailAtOnce) {
  // Needed by the last case: with no path, the read of block 7 would fail without touching its
  // file.
  impl::allocated_bytes_path = "/sys/kernel/mem-offline/memory%llu/allocated_bytes";
  struct Case {
    const char* path;
    const char* text;  // what a reader that waited for a writer would get
    std::function<bool()> fails;
  };
  const Case cases[] = {
      {"/sys/devices/system/memory/block_size_bytes", "8000000\n",
       [] { uint64_t size = 0; return impl::pasr_get_memblock_size(&size) == -1; }},
      {"/proc/meminfo", "MemTotal: 2048 kB\n",
       [] { uint64_t ram = 0; return impl::pasr_get_ram_size(&ram) == -1; }},
      {"/proc/zoneinfo", "Node 0, zone   Normal\n",
       [] { impl::zone z = {}; return impl::get_zoneinfo(&z) == -1; }},
      {"/sys/kernel/mem-offline/memory7/allocated_bytes", "640\n",
       [] { return impl::pasr_get_block_allocated_bytes(7) == -1; }},
  };
  for (const Case& c : cases) {
    // /dev/zero opens and reads without waiting, but gives endless zero bytes, which would look
    // like a text that ends at its first byte.
    for (const char* node : {"fifo", "/dev/zero"}) {
      tree.remove(c.path);
      const std::string at = tree.root() + c.path;
      std::filesystem::create_directories(std::filesystem::path(at).parent_path());
      if (std::string(node) == "fifo") {
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0) << at;
      } else {
        std::filesystem::create_symlink(node, at);
      }
      // The statistics readers may still hold a descriptor from an earlier file and would then not
      // look at this node.
      close_statistics_files();
      // The writer serves a reader that waits, so such a reader gets c.text and fails the
      // expectation where it would otherwise hang.
      const FifoWriter writer(at, c.text);
      EXPECT_TRUE(c.fails()) << c.path << " as " << node;
    }
  }
}

// Block 5's state file is the one thing changed in the laid-out tree, so start-up must give up on
// it and leave no manager behind. Other lines may come before the last one, so just the last is
// compared.
TEST_F(Meminfo, AStateFifoFailsTheStartUpAtOnce) {
  lay_out_phone(tree);
  const std::string at = tree.root() + SysrootTree::state_path(5);
  tree.remove(SysrootTree::state_path(5));
  ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
  const FifoWriter writer(at, "online\n");
  impl::pasr_manager_startup();
  EXPECT_EQ(impl::g_pasr_manager, nullptr);
  EXPECT_EQ(lines().back(), "E Couldn't initialize segment information..");
}
