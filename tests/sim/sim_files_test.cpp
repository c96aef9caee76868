// The texts the device serves: layouts, values, and fresh text at every read.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace pasr_test {
namespace {

using namespace sim_units;

// getline drops each newline, and a final newline adds no empty entry: "a\nb\n" gives two lines.
// Empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A directory that cannot be opened gives an empty set, which matches no expected listing because
// those hold . and .. as well. The set sorts the names, so the order of readdir does not matter.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) names.insert(entry->d_name);
    closedir(d);
  }
  return names;
}

TEST(SimFiles, SysfsTextsOfTheDefaultPhone) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());

  // This file is in hexadecimal without a prefix, as in sysfs: 8000000 is 134217728 bytes, or 128
  // MiB. offline_granule on the next line is decimal, 536870912 bytes, which makes 4 blocks.
  EXPECT_EQ(sim.read("sys/devices/system/memory/block_size_bytes"), "8000000\n");
  EXPECT_EQ(sim.read("sys/kernel/mem-offline/offline_granule"), "536870912\n");
  EXPECT_EQ(sim.read("sys/kernel/mem-offline/differing_seg_sizes"), "0\n");
  // num_segment is absent where differing_seg_sizes reads 0; the differing device below has it.
  EXPECT_EQ(read_path(sim.path("sys/kernel/mem-offline/num_segment")).error, ENOENT);

  EXPECT_EQ(sim.read(state_file(40)), "online\n");
  EXPECT_EQ(sim.read(valid_zones_file(40)), "Movable\n");
  EXPECT_EQ(sim.read(valid_zones_file(20)), "Normal\n");
  EXPECT_EQ(sim.read(valid_zones_file(0)), "DMA32\n");
  EXPECT_EQ(sim.read(memory_dir(40) + "/removable"), "1\n");
  EXPECT_EQ(sim.read(allocated_file(56)), std::to_string(8_MiB) + "\n");
  EXPECT_EQ(sim.read(allocated_file(32)), std::to_string(100_MiB) + "\n");
  // This second file for allocated bytes needs hotplug_allocated_bytes in the description, which
  // the plain phone does not set.
  EXPECT_EQ(read_path(sim.path(memory_dir(40) + "/allocated_bytes")).error, ENOENT);

  // Blocks 12 and 13 are holes, as a carve-out leaves them.
  std::set<std::string> expected = {".", "..", "block_size_bytes"};
  for (int i = 0; i < 64; ++i) {
    if (i != 12 && i != 13) expected.insert("memory" + std::to_string(i));
  }
  EXPECT_EQ(listing(sim.path("sys/devices/system/memory")), expected);
  EXPECT_EQ(read_path(sim.path(state_file(12))).error, ENOENT);
  EXPECT_EQ(read_path(sim.path(allocated_file(13))).error, ENOENT);
  EXPECT_EQ(listing(sim.path(memory_dir(40))),
            (std::set<std::string>{".", "..", "state", "valid_zones", "removable"}));
}

TEST(SimFiles, SegmentInfoOfTheDifferingDevice) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::shipped("differing"));

  const std::string dir = "sys/kernel/mem-offline/";
  EXPECT_EQ(sim.read(dir + "differing_seg_sizes"), "1\n");
  EXPECT_EQ(sim.read(dir + "num_segment"), "7\n");
  EXPECT_EQ(sim.read(dir + "seg_info/segment0/memblk_start"), "32\n");
  EXPECT_EQ(sim.read(dir + "seg_info/segment2/memblk_start"), "40\n");
  EXPECT_EQ(sim.read(dir + "seg_info/segment2/num_memblks"), "8\n");
  EXPECT_EQ(sim.read(dir + "seg_info/segment3/num_memblks"), "2\n");
  // The listing counts . and .. too, so seven segments make nine names.
  EXPECT_EQ(listing(sim.path(dir + "seg_info")).size(), 2u + 7u);
}

TEST(SimFiles, OptionalFilesFollowTheDescription) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson()
                          .blocks(0, 4, "Normal")
                          .blocks(4, 4, "Movable")
                          .allocated(5, 12_MiB)
                          .set("hotplug_allocated_bytes", true)
                          .without_mem_offline());

  EXPECT_EQ(sim.read(memory_dir(5) + "/allocated_bytes"), std::to_string(12_MiB) + "\n");
  EXPECT_EQ(read_path(sim.path("sys/kernel/mem-offline")).error, ENOENT);
  // sys/kernel stays as an empty directory, while mem-offline is gone as a whole and not just its
  // files.
  EXPECT_EQ(listing(sim.path("sys/kernel")), (std::set<std::string>{".", ".."}));
}

TEST(SimFiles, MeminfoHasTheKernelsLayout) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string text = sim.read("proc/meminfo");

  // 7680 MiB: 62 blocks of 128 MiB less 256 MiB reserved in the DMA32 blocks.
  EXPECT_NE(text.find("MemTotal:        7864320 kB\n"), std::string::npos) << text;

  // The order counts: entry i is compared with line i of the text. The size check that follows
  // stops the test on a mismatch, so the loop cannot index past the keys.
  const std::vector<std::string> keys = {
      "MemTotal", "MemFree", "MemAvailable", "Buffers", "Cached", "SwapCached", "Active",
      "Inactive", "Active(anon)", "Inactive(anon)", "Active(file)", "Inactive(file)",
      "Unevictable", "Mlocked", "SwapTotal", "SwapFree", "Dirty", "Writeback", "AnonPages",
      "Mapped", "Shmem", "KReclaimable", "Slab", "SReclaimable", "SUnreclaim", "KernelStack",
      "ShadowCallStack", "PageTables", "SecPageTables", "NFS_Unstable", "Bounce", "WritebackTmp",
      "CommitLimit", "Committed_AS", "VmallocTotal", "VmallocUsed", "VmallocChunk", "Percpu",
      "AnonHugePages", "ShmemHugePages", "ShmemPmdMapped", "FileHugePages", "FilePmdMapped",
      "CmaTotal", "CmaFree", "HugePages_Total", "HugePages_Free", "HugePages_Rsvd",
      "HugePages_Surp", "Hugepagesize", "Hugetlb"};
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), keys.size()) << text;
  // HugePages_ counters carry no unit, so they fail this pattern and are tried against count_line;
  // the third group is the value in both.
  const std::regex kb_line(R"(([A-Za-z_()]+):( *)(\d+) kB)");
  const std::regex count_line(R"((HugePages_\w+):( *)(\d+))");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, kb_line)) {
      EXPECT_EQ(m[1], keys[i]);
      // The key padded to 16 columns, the value right-aligned in 8 more.
      if (m[3].length() <= 8) {
        // 24 columns and the 3 characters of " kB": "MemTotal:" is 9, then 8 spaces and the 7
        // digits of 7864320 make 24. A value of more than 8 digits widens the line and is left out
        // of this check.
        EXPECT_EQ(m[0].length(), 24u + 3u) << lines[i];
      }
    } else if (std::regex_match(lines[i], m, count_line)) {
      EXPECT_EQ(m[1], keys[i]);
      EXPECT_EQ(m[0].length(), 24u) << lines[i];
    } else {
      ADD_FAILURE() << "not a meminfo line: \"" << lines[i] << "\"";
    }
  }
}

TEST(SimFiles, ZoneinfoHasTheKernelsLayout) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string text = sim.read("proc/zoneinfo");
  const std::vector<std::string> lines = lines_of(text);

  std::vector<std::string> headers;
  for (const std::string& line : lines) {
    if (line.rfind("Node ", 0) == 0) headers.push_back(line);
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"Node 0, zone      DMA", "Node 0, zone    DMA32",
                                               "Node 0, zone   Normal", "Node 0, zone  Movable",
                                               "Node 0, zone   Device"}));

  // The node's counters once, under the first populated zone (DMA32).
  const size_t dma32 = std::find(lines.begin(), lines.end(), headers[1]) - lines.begin();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  per-node stats"), 1);
  EXPECT_EQ(lines[dma32 + 1], "  per-node stats");
  EXPECT_EQ(lines[dma32 + 2].rfind("      nr_inactive_anon ", 0), 0u);

  // A populated zone, line by line up to its first CPU.
  const size_t normal = std::find(lines.begin(), lines.end(), headers[2]) - lines.begin();
  // Each entry is a pattern for a whole line, so the parentheses of the protection list are
  // escaped. A block is 128 MiB / 4 KiB = 32768 pages: blocks 8 to 31 span 24 * 32768 = 786432
  // pages, and without the holes at 12 and 13 there are 22 * 32768 = 720896 present.
  const std::vector<std::string> normal_head = {
      R"(  pages free     \d+)", R"(        boost    0)", R"(        min      \d+)",
      R"(        low      \d+)", R"(        high     \d+)", R"(        spanned  786432)",
      R"(        present  720896)", R"(        managed  720896)", R"(        cma      49152)",
      R"(        protection: \(0, 0, 0, 32768, 32768\))", R"(      nr_free_pages \d+)"};
  for (size_t i = 0; i < normal_head.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[normal + 1 + i], std::regex(normal_head[i])))
        << "line " << i << ": " << lines[normal + 1 + i];
  }
  // Names shorter than 12 characters are padded to 12 and followed by a space. The search starts
  // at the Normal header, so that text of the zones before it cannot match.
  for (const char* key : {"      nr_file_pages ", "      nr_kernel_misc_reclaimable ",
                          "      nr_slab_reclaimable ", "      nr_mlock     ", "      nr_free_cma  "}) {
    EXPECT_NE(text.find(std::string(key), text.find(headers[2])), std::string::npos) << key;
  }
  const std::string cpu0 =
      "\n  pagesets\n    cpu: 0\n              count: 0\n              high:  278\n"
      "              batch: 63\n  vm stats threshold: 48\n    cpu: 1\n";
  EXPECT_NE(text.find(cpu0, text.find(headers[2])), std::string::npos);
  EXPECT_NE(text.find("    cpu: 7\n"), std::string::npos);
  EXPECT_EQ(text.find("    cpu: 8\n"), std::string::npos);
  // Normal starts at block 8, so its first page is 8 * 32768 = 262144. The Movable header must
  // follow at once, which shows that nothing else ends the zone.
  EXPECT_NE(text.find("  node_unreclaimable:  0\n  start_pfn:           262144\nNode 0, zone  Movable"),
            std::string::npos);

  // An empty zone stops after its protection line.
  const std::string device_zone = text.substr(text.find(headers[4]));
  // The substring runs to the end of the text, so this also shows that nothing follows the Device
  // zone.
  EXPECT_EQ(device_zone,
            "Node 0, zone   Device\n  pages free     0\n        boost    0\n        min      0\n"
            "        low      0\n        high     0\n        spanned  0\n        present  0\n"
            "        managed  0\n        cma      0\n        protection: (0, 0, 0, 0, 0)\n");
}

TEST(SimFiles, StatisticsAgreeWithEachOther) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string meminfo = sim.read("proc/meminfo");
  const ZoneValues zones = parse_zoneinfo(sim.read("proc/zoneinfo"));

  int64_t managed = 0, free = 0, file = 0, slab = 0;
  for (const auto& [name, values] : zones) {
    managed += values.at("managed");
    free += values.at("free");
    // Empty zones have no nr_ lines, and at would throw for a missing key.
    if (values.count("nr_file_pages")) file += values.at("nr_file_pages");
    if (values.count("nr_slab_reclaimable")) slab += values.at("nr_slab_reclaimable");
  }
  // zoneinfo counts 4 KiB pages and meminfo counts kB, hence the factor of 4.
  EXPECT_EQ(managed * 4, meminfo_kb(meminfo, "MemTotal"));
  EXPECT_EQ(free * 4, meminfo_kb(meminfo, "MemFree"));
  EXPECT_EQ(file * 4, meminfo_kb(meminfo, "Active(file)") + meminfo_kb(meminfo, "Inactive(file)"));
  EXPECT_EQ(slab * 4, meminfo_kb(meminfo, "SReclaimable"));
  // Blocks 32 to 63 are Movable, 32768 pages each. In the line below, the 256 MiB reserved across
  // 8 DMA32 blocks is 32 MiB, or 8192 pages, off each.
  EXPECT_EQ(zones.at("Movable").at("managed"), 32 * 32768);
  EXPECT_EQ(zones.at("DMA32").at("managed"), 8 * (32768 - 8192));

  // Every allocated_bytes file adds up to what meminfo says is in use.
  int64_t allocated = 0;
  for (int block = 0; block < 64; ++block) {
    if (block == 12 || block == 13) continue;
    allocated += std::stoll(sim.read(allocated_file(block)));
  }
  // The files give bytes, so / 1024 turns the sum into kB. Reserved memory is in neither side:
  // MemTotal leaves it out, and the allocated files do not add it.
  EXPECT_EQ(allocated / 1024, meminfo_kb(meminfo, "MemTotal") - meminfo_kb(meminfo, "MemFree"));
}

TEST(SimFiles, AKeptDescriptorReadsFreshTextFromOffsetZero) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  // The descriptors are opened before the block goes offline and kept across it, so text cached at
  // open time would show up as stale values.
  const int meminfo = open(sim.path("proc/meminfo").c_str(), O_RDONLY | O_CLOEXEC);
  const int state = open(sim.path(state_file(56)).c_str(), O_RDONLY | O_CLOEXEC);
  const int zoneinfo = open(sim.path("proc/zoneinfo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(meminfo, 0);
  ASSERT_GE(state, 0);
  ASSERT_GE(zoneinfo, 0);
  const int64_t total_before = meminfo_kb(pread_all(meminfo).text, "MemTotal");
  EXPECT_EQ(pread_all(state).text, "online\n");
  const std::string zones_before = pread_all(zoneinfo).text;

  ASSERT_EQ(write_path(sim.path(state_file(56)), "offline"), 0);

  EXPECT_EQ(pread_all(state).text, "offline\n");
  // One 128 MiB block gone is 131072 kB less.
  EXPECT_EQ(meminfo_kb(pread_all(meminfo).text, "MemTotal"), total_before - 131072);
  const std::string zones_after = pread_all(zoneinfo).text;
  EXPECT_NE(zones_after, zones_before);
  // Read in small pieces, the text is the same as read whole.
  std::string pieces;
  char piece[100];
  // A read may give fewer bytes than asked for, so the offset moves by n, and 0 marks the end.
  // Nothing changes the device between the reads, so pieces fetched separately still fit together.
  for (off_t offset = 0;;) {
    const ssize_t n = pread(zoneinfo, piece, sizeof(piece), offset);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    pieces.append(piece, static_cast<size_t>(n));
    offset += n;
  }
  EXPECT_EQ(pieces, zones_after);
  close(meminfo);
  close(state);
  close(zoneinfo);

  struct stat st;
  ASSERT_EQ(stat(sim.path(state_file(56)).c_str(), &st), 0);
  // Sysfs attributes report a size of one 4096-byte page whatever they hold, here the 8 bytes of
  // offline and its newline; files in proc report 0. A reader therefore has to read to the end and
  // not rely on st_size.
  EXPECT_EQ(st.st_size, 4096);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(sim.path("proc/meminfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(SimFiles, ReadOnlyFilesRefuseWriters) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  for (const std::string& file : {std::string("proc/meminfo"), valid_zones_file(40), allocated_file(40),
                                  std::string("sys/devices/system/memory/block_size_bytes")}) {
    EXPECT_EQ(open(sim.path(file).c_str(), O_WRONLY), -1) << file;
    EXPECT_EQ(errno, EACCES) << file;
  }
}

// As sysfs answers root: creating a file EACCES, every other change of names EPERM.
TEST(SimFiles, NamesCannotBeAddedRemovedOrMoved) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string dir = sim.path("sys/devices/system/memory");
  const std::string state = sim.path(state_file(40));
  // rmdir on memory40 would give ENOTEMPTY on an ordinary file system, as the directory has files
  // in it; here the refusal comes first with EPERM.
  const std::pair<const char*, std::function<int()>> cases[] = {
      {"create", [&] { return open((dir + "/new").c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"mknod", [&] { return mknod((dir + "/new").c_str(), S_IFREG | 0644, 0); }},
      {"mkdir", [&] { return mkdir((dir + "/memory99").c_str(), 0755); }},
      {"rmdir", [&] { return rmdir((dir + "/memory40").c_str()); }},
      {"unlink", [&] { return unlink(state.c_str()); }},
      {"rename", [&] { return rename(state.c_str(), (dir + "/memory40/old_state").c_str()); }},
      {"link", [&] { return link(state.c_str(), (dir + "/state").c_str()); }},
      {"symlink", [&] { return symlink("memory40", (dir + "/memory99").c_str()); }},
  };
  for (const auto& [name, call] : cases) {
    // Clearing errno keeps the code of the previous call from passing for this one's.
    errno = 0;
    EXPECT_EQ(call(), -1) << name;
    // name is a const char*, so the std::string makes == compare the text and not the addresses.
    EXPECT_EQ(errno, std::string(name) == "create" ? EACCES : EPERM) << name;
  }
  EXPECT_EQ(listing(dir + "/memory40"), (std::set<std::string>{".", "..", "state", "valid_zones", "removable"}));
}

}  // namespace
}  // namespace pasr_test
