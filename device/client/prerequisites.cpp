/*
 * Judges from sysfs and procfs files whether the kernel offers what the PASR manager needs, and
 * formats the verdicts as text. The checks run in a fixed order over one shared Geometry: the
 * early ones fill in the block list, block size, Movable range and granule, and the later ones
 * read them. A check that lacks its inputs reports itself unmet with the reason, so a failure does
 * not stop the ones after it. Files are read whole through a bounded reader, and the numbers taken
 * from them pass through a strict parser before any arithmetic.
 */
#include "prerequisites.h"

#include "quoting/quote.h"

#include <sysroot/regular_file.h>
#include <sysroot/sysroot.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace pasr_client {

namespace {

const char kMemoryDir[] = "/sys/devices/system/memory";
const char kMemOfflineDir[] = "/sys/kernel/mem-offline";
const char kOnlinePolicy[] = "/sys/module/memory_hotplug/parameters/online_policy";
const char kCmdline[] = "/proc/cmdline";

// A file's whole text, or why it could not be read.
struct FileText {
  bool ok = false;
  std::string text;  // the text, or why it could not be read
  int error = 0;     // the errno of a failed open or read
};

// Read as the utility library reads kernel files: opened without blocking,
// a regular file only, and a text of at most the library's bound.
FileText read_file(const std::string& path) {
  const int fd = sysroot_open_regular(path.c_str());
  if (fd < 0) {
    const int error = errno;
    return {false, error == EINVAL ? "not a regular file" : quoting::errno_text(error), error};
  }
  FileText result{true, ""};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    // A signal can interrupt read before any data arrives; that is no fault of the file, so the
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = {false, quoting::errno_text(errno), errno};
      break;
    }
    if (n == 0) break;
    // Tested before the append, so the text never grows past the bound, while a file of exactly
    // that length still passes. The error field stays 0 here, so an overlong file is not mistaken
    // for a missing one by callers that look for ENOENT.
    if (result.text.size() + static_cast<size_t>(n) > kKernelTextMaxBytes) {
      result = {false, "longer than " + std::to_string(kKernelTextMaxBytes) + " bytes"};
      break;
    }
    result.text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return result;
}

// The text without its trailing newlines, for comparing and quoting.
std::string trimmed(const std::string& text) {
  // Trailing spaces go as well as newlines, so "online \n" compares equal to "online". Leading
  // blanks stay.
  std::string out = text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What a failed or unexpected read says: `path cannot be read: why` or `path reads "text"`.
std::string says(const std::string& path, const FileText& file) {
  return file.ok ? path + " reads " + quoting::double_quoted(trimmed(file.text))
                 : path + " cannot be read: " + file.text;
}

// A whole unsigned number in the base, optionally followed by newlines.
std::optional<uint64_t> parse_number(const std::string& text, int base) {
  const std::string t = trimmed(text);
  // strtoull alone would accept leading blanks, a sign or a 0x prefix, and would turn "-1" into a
  // huge value. Testing every character first refuses all of these, and the empty text too.
  if (t.empty() || t.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // strtoull reports overflow only through errno and does not clear it on success, so a stale
  // ERANGE would make a good number look too large.
  errno = 0;
  const unsigned long long value = strtoull(t.c_str(), nullptr, base);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

std::string block_path(uint64_t block, const char* file) {
  return std::string(kMemoryDir) + "/memory" + std::to_string(block) + "/" + file;
}

bool is_directory(const std::string& path) {
  DIR* dir = sysroot_opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

// The memory blocks the hotplug directory lists, by index, with their valid zones.
struct Block {
  bool movable = false;
  std::string zones_said;  // why it is not Movable, for a message
  bool offline = false;
};

// What the checks learn and pass on. The zeros and empty optionals mean that a check could not
// establish the value, and later checks test for them before dividing or dereferencing.
// movable_first is the one to test for the range: when it is set, movable_last is set too, but not
// the other way round.
struct Geometry {
  uint64_t block_mb = 0;    // 0: unknown
  uint64_t granule_mb = 0;  // 0: unknown
  std::map<uint64_t, Block> blocks;
  std::optional<uint64_t> movable_first, movable_last;
};

bool is_movable(const Block& block) { return block.movable; }

// Block indexes the manager takes are 31-bit numbers, so that no block count
// or first block plus count can wrap.
constexpr uint64_t kLastBlockIndex = 0x7fffffff;

std::string mb(uint64_t value) { return std::to_string(value) + " MB"; }

Prerequisite hotplug_files(Geometry& g) {
  Prerequisite p{"hotplug files", false, ""};
  DIR* dir = sysroot_opendir(kMemoryDir);
  if (dir == nullptr) {
    p.detail = std::string(kMemoryDir) + " cannot be opened: " + quoting::errno_text(errno);
    return p;
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Other entries of the directory are passed over here or by the number test below:
    // block_size_bytes lacks the prefix, and a bare "memory" leaves an empty text that
    // parse_number refuses.
    if (name.rfind("memory", 0) != 0) continue;
    const std::optional<uint64_t> index = parse_number(name.substr(6), 10);
    if (!index) continue;
    const std::string path = block_path(*index, "valid_zones");
    const FileText zones = read_file(path);
    const bool movable = zones.ok && zones.text.find("Movable") != std::string::npos;
    // A block whose valid_zones cannot be read is still listed, as not Movable, and zones_said
    // keeps the reason for a later message about a segment that holds it.
    g.blocks[*index] = Block{movable, says(path, zones) + (zones.ok ? " without Movable" : "")};
  }
  closedir(dir);

  const std::string size_path = std::string(kMemoryDir) + "/block_size_bytes";
  const FileText size = read_file(size_path);
  const std::optional<uint64_t> bytes = size.ok ? parse_number(size.text, 16) : std::nullopt;
  // The shift turns bytes into whole MB, so the test refuses 0 and anything below 1 MB. "8000000"
  // in hex is 134217728 bytes, which gives 128 MB.
  if (!bytes || (*bytes >> 20) == 0) {
    p.detail = says(size_path, size) + ", not a block size in hex of at least 1 MB";
    return p;
  }
  g.block_mb = *bytes >> 20;
  if (g.blocks.empty()) {
    p.detail = std::string(kMemoryDir) + " lists no memoryN block";
    return p;
  }
  // This runs after block_mb is stored, so a bad state file makes this prerequisite unmet but
  // leaves the size and the block list to the later checks. Blocks after the bad one keep offline
  // at false.
  for (auto& [index, block] : g.blocks) {
    const std::string path = block_path(index, "state");
    const FileText state = read_file(path);
    const std::string word = trimmed(state.text);
    if (!state.ok || (word != "online" && word != "offline")) {
      p.detail = says(path, state) + ", not online or offline";
      return p;
    }
    block.offline = word == "offline";
  }
  p.met = true;
  p.detail = std::string(kMemoryDir) + ": " + std::to_string(g.blocks.size()) + " blocks of " + mb(g.block_mb) +
             " (block_size_bytes), each with its state";
  return p;
}

Prerequisite movable_blocks(Geometry& g) {
  Prerequisite p{"Movable blocks", false, ""};
  // The map is ordered by index, so the first Movable block met is the lowest and the last one met
  // is the highest. Blocks in between may be missing or not Movable; finding such holes is left to
  // segments_inside.
  for (const auto& [index, block] : g.blocks) {
    if (!is_movable(block)) continue;
    if (!g.movable_first) g.movable_first = index;
    g.movable_last = index;
  }
  const std::string files = std::string(kMemoryDir) + "/memoryN/valid_zones";
  if (!g.movable_first || *g.movable_last == 0) {
    // Start-up takes a range ending at memory0 for no range at all.
    p.detail = g.movable_first ? "only memory0 is Movable (" + files + ")" : "no block's " + files + " names Movable";
    // Clearing movable_first tells the later checks that there is no range, even though
    // movable_last may still hold 0.
    g.movable_first.reset();
    return p;
  }
  size_t count = 0;
  for (const auto& entry : g.blocks) count += is_movable(entry.second);
  if (*g.movable_last > kLastBlockIndex) {
    p.detail = "memory" + std::to_string(*g.movable_last) + " is past memory" + std::to_string(kLastBlockIndex) +
               ", the last block the manager can number (" + files + ")";
    return p;
  }
  p.met = true;
  p.detail = "memory" + std::to_string(*g.movable_first) + " to memory" + std::to_string(*g.movable_last) + ", " +
             std::to_string(count) + " blocks (" + files + ")";
  return p;
}

Prerequisite removable(const Geometry& g) {
  Prerequisite p{"removable", false, ""};
  if (!g.movable_first) {
    p.detail = "no Movable block to read " + std::string(kMemoryDir) + "/memoryN/removable of";
    return p;
  }
  for (const auto& [index, block] : g.blocks) {
    if (!is_movable(block)) continue;
    const std::string path = block_path(index, "removable");
    const FileText file = read_file(path);
    // Only the first character counts, so the newline after the 1 does not matter. The empty test
    // guards the index.
    if (!file.ok || file.text.empty() || file.text[0] != '1') {
      p.detail = says(path, file) + ", not 1";
      return p;
    }
  }
  p.met = true;
  p.detail = std::string(kMemoryDir) + "/memoryN/removable reads 1 for every Movable block";
  return p;
}

Prerequisite mem_offline_files(Geometry& g) {
  Prerequisite p{"memory-offline driver", false, ""};
  if (!is_directory(kMemOfflineDir)) {
    p.detail = std::string(kMemOfflineDir) + ": missing";
    return p;
  }
  const std::string granule_path = std::string(kMemOfflineDir) + "/offline_granule";
  const FileText granule = read_file(granule_path);
  const std::optional<uint64_t> bytes = granule.ok ? parse_number(granule.text, 10) : std::nullopt;
  if (!bytes || (*bytes >> 20) == 0) {
    p.detail = says(granule_path, granule) + ", not a segment size in decimal of at least 1 MB";
    return p;
  }
  // Stored before the Movable range is looked at, so granule_multiple can still judge the granule
  // when this prerequisite ends up unmet.
  g.granule_mb = *bytes >> 20;
  if (!g.movable_first) {
    p.detail = granule_path + " reads " + mb(g.granule_mb) + ", but no Movable block to find allocated_bytes of";
    return p;
  }
  const std::string offline_layout =
      std::string(kMemOfflineDir) + "/memory" + std::to_string(*g.movable_first) + "/allocated_bytes";
  const std::string hotplug_layout = block_path(*g.movable_first, "allocated_bytes");
  std::string found;
  // Either place will do, and the driver's own directory is tried first. Only existence is tested
  // here; whether system may read the driver's files is judged from their modes in
  // mem_offline_modes.
  for (const std::string& path : {offline_layout, hotplug_layout}) {
    if (sysroot_access(path.c_str(), F_OK) == 0) {
      found = path;
      break;
    }
  }
  if (found.empty()) {
    p.detail = "neither " + offline_layout + " nor " + hotplug_layout + " exists";
    return p;
  }
  p.met = true;
  p.detail = granule_path + " reads " + mb(g.granule_mb) + ", " + found + " exists";
  return p;
}

// The service runs as user and group system; it reads the driver's files
// with no capability to bypass their modes.
constexpr uid_t kSystemId = 1000;

// Follows the Unix rule that exactly one permission class applies: owner, else group, else others.
// A file owned by 1000 with mode 0044 is therefore unreadable to it, although group and others may
// read.
bool readable_by_system(const struct stat& st) {
  if (st.st_uid == kSystemId) return (st.st_mode & S_IRUSR) != 0;
  if (st.st_gid == kSystemId) return (st.st_mode & S_IRGRP) != 0;
  return (st.st_mode & S_IROTH) != 0;
}

// The first file below dir (depth first, in name order) that system cannot
// read, as "PATH is mode 0400, owner 0:0"; empty when there is none.
std::string unreadable_below(const std::string& dir, int depth) {
  DIR* d = sysroot_opendir(dir.c_str());
  // A directory that will not open is reported like an unreadable file, since nothing below it
  // could be judged.
  if (d == nullptr) return dir + ": cannot open (" + strerror(errno) + ")";
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  // readdir gives no particular order; sorting makes the reported file the same from run to run.
  // The order is by text, so memory10 comes before memory9.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    // lstat does not follow symbolic links, so a link is neither a directory nor a regular file
    // below and is skipped, which also keeps the walk out of link loops. An entry that cannot be
    // examined is skipped as well.
    if (lstat(sysroot_resolve(path.c_str()).c_str(), &st) != 0) continue;
    // At depth 0 a directory is not entered, and it fails the regular-file test too, so it is
    // ignored. Starting at 2, the walk covers the files of the top directory and of two levels
    // below it.
    if (S_ISDIR(st.st_mode) && depth > 0) {
      std::string found = unreadable_below(path, depth - 1);
      if (!found.empty()) return found;
    } else if (S_ISREG(st.st_mode) && !readable_by_system(st)) {
      char mode[8];
      snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return path + " is mode " + mode + ", owner " + std::to_string(st.st_uid) + ":" +
             std::to_string(st.st_gid);
    }
  }
  return "";
}

Prerequisite mem_offline_modes() {
  Prerequisite p{"memory-offline files readable by system", false, ""};
  if (!is_directory(kMemOfflineDir)) {
    p.detail = std::string(kMemOfflineDir) + ": missing";
    return p;
  }
  // memoryN/allocated_bytes and seg_info/segmentN/* sit two levels down.
  const std::string unreadable = unreadable_below(kMemOfflineDir, 2);
  if (!unreadable.empty()) {
    p.detail = unreadable + ": the service (uid 1000) cannot read it";
    return p;
  }
  p.met = true;
  p.detail = std::string("every file under ") + kMemOfflineDir + " is readable by uid 1000";
  return p;
}

Prerequisite granule_multiple(const Geometry& g) {
  Prerequisite p{"granule a multiple of the block size", false, ""};
  // The zero test also protects the remainder below from a division by zero. With blocks of 128
  // MB, a granule of 512 MB passes as 4 blocks, while one of 192 MB leaves 64 and is unmet.
  if (g.block_mb == 0 || g.granule_mb == 0) {
    p.detail = "needs block_size_bytes and offline_granule";
    return p;
  }
  if (g.granule_mb % g.block_mb != 0) {
    p.detail = "offline_granule " + mb(g.granule_mb) + " is not a multiple of block_size_bytes " + mb(g.block_mb);
    return p;
  }
  p.met = true;
  p.detail = "offline_granule " + mb(g.granule_mb) + " is " + std::to_string(g.granule_mb / g.block_mb) +
             " blocks of " + mb(g.block_mb);
  return p;
}

// The first block of the run start..start+count-1 (count > 0) that is not
// listed or not Movable; a walk over the listed blocks, never over the run.
std::optional<uint64_t> first_block_not_movable(const Geometry& g, uint64_t start, uint64_t count) {
  const uint64_t last = start + (count - 1);
  // expected is the index the next listed block must have. For a run of 4 from 8 with 8, 9 and 11
  // listed, 8 and 9 match, then 11 meets an expected 10 and 10 is returned as missing.
  uint64_t expected = start;
  for (auto it = g.blocks.lower_bound(start); it != g.blocks.end() && it->first <= last; ++it) {
    if (it->first != expected || !is_movable(it->second)) return expected;
    if (expected == last) return std::nullopt;
    ++expected;
  }
  // Reached when the listed blocks end before the run does; expected is then the first index
  // without a block. It is also the answer when no block at or after start is listed.
  return expected;
}

// Why a segment of count blocks from start is not inside the Movable range
// first..last, or "" when it is.
std::string segment_outside(const Geometry& g, const std::string& source, uint64_t start, uint64_t count) {
  const uint64_t first = *g.movable_first, last = *g.movable_last;
  const std::string runs = source + " (memory" + std::to_string(start) + ", " + std::to_string(count) + " blocks)";
  // The order of the tests keeps the subtractions from wrapping: count is known not to be 0 and
  // start not to exceed last before either is used. With the range 8 to 15, a start of 12 and a
  // count of 5 gives 4 > 3, so the segment sticks out.
  if (count == 0 || start < first || start > last || count - 1 > last - start) {
    return runs + " is not inside the Movable range memory" + std::to_string(first) + " to memory" +
           std::to_string(last);
  }
  const std::optional<uint64_t> bad = first_block_not_movable(g, start, count);
  if (!bad) return "";
  const auto it = g.blocks.find(*bad);
  return runs + " holds memory" + std::to_string(*bad) + ", which " +
         (it == g.blocks.end() ? std::string("does not exist") : it->second.zones_said);
}

Prerequisite segments_inside(const Geometry& g) {
  Prerequisite p{"segments inside the Movable range", false, ""};
  // A set movable_first is needed before the range is dereferenced, and a granule of whole blocks
  // keeps per_segment below at 1 or more, so it can be divided by.
  if (!g.movable_first || g.block_mb == 0 || g.granule_mb == 0 || g.granule_mb % g.block_mb != 0) {
    p.detail = "needs the Movable range and a granule of whole blocks";
    return p;
  }
  const uint64_t first = *g.movable_first, last = *g.movable_last;
  const std::string range = "memory" + std::to_string(first) + " to memory" + std::to_string(last);
  uint64_t segments = 0;
  const std::string flag_path = std::string(kMemOfflineDir) + "/differing_seg_sizes";
  const FileText flag = read_file(flag_path);
  // An absent or unreadable flag counts as 0, which selects the branch for equal segments laid end
  // to end from the first Movable block.
  const bool differing = flag.ok && strtoll(flag.text.c_str(), nullptr, 10) != 0;
  if (differing) {
    const std::string count_path = std::string(kMemOfflineDir) + "/num_segment";
    const FileText count = read_file(count_path);
    const std::optional<uint64_t> n = count.ok ? parse_number(count.text, 10) : std::nullopt;
    if (!n) {
      p.detail = says(count_path, count) + ", not a segment count";
      return p;
    }
    // Each listed segment is read and judged in turn: a count that lists
    // more than the driver serves ends at the first one missing.
    for (uint64_t k = 0; k < *n; ++k, ++segments) {
      const std::string dir = std::string(kMemOfflineDir) + "/seg_info/segment" + std::to_string(k);
      const FileText start = read_file(dir + "/memblk_start");
      const FileText blocks = read_file(dir + "/num_memblks");
      const std::optional<uint64_t> s = start.ok ? parse_number(start.text, 10) : std::nullopt;
      const std::optional<uint64_t> c = blocks.ok ? parse_number(blocks.text, 10) : std::nullopt;
      if (!s || !c) {
        p.detail = !s ? says(dir + "/memblk_start", start) + ", not a block index"
                      : says(dir + "/num_memblks", blocks) + ", not a block count";
        return p;
      }
      // An empty answer means the segment fits, so detail is empty again after each good segment
      // and is written afresh below the loop.
      p.detail = segment_outside(g, dir, *s, *c);
      if (!p.detail.empty()) return p;
    }
  } else {
    const uint64_t per_segment = g.granule_mb / g.block_mb;
    // (last - first + 1) / per_segment, without wrapping at the top index.
    const uint64_t span = last - first;
    // With the range 8 to 15 and 4 blocks a segment, span is 7: 7 / 4 is 1, and the remainder 3
    // shows that one more segment is complete, giving 2. With 8 to 14, span is 6, the remainder is
    // 2 and the count stays 1; the tail of 3 blocks is not checked.
    segments = span / per_segment + (span % per_segment == per_segment - 1 ? 1 : 0);
    if (segments > 0) {
      // All segments are walked as one run, and only a bad block is traced back to its segment.
      // With first 8 and 4 blocks a segment, bad block 13 gives (13 - 8) / 4 = 1, the segment
      // starting at 12.
      const std::optional<uint64_t> bad = first_block_not_movable(g, first, segments * per_segment);
      if (bad) {
        const uint64_t k = (*bad - first) / per_segment;
        p.detail = segment_outside(g, "segment " + std::to_string(k), first + k * per_segment, per_segment);
        return p;
      }
    }
  }
  if (segments == 0) {
    p.detail = differing ? std::string(kMemOfflineDir) + "/num_segment reads 0"
                         : range + " holds no whole segment of " + mb(g.granule_mb);
    return p;
  }
  p.met = true;
  p.detail = std::to_string(segments) + (differing ? " segments of the driver's seg_info" : " equal segments") +
             " inside " + range;
  return p;
}

// Finds word only where blanks or the ends of the text surround it, so movable_node is not found
// inside "movable_node=1" or "x.movable_node". A rejected match is stepped over and the search
// goes on.
bool has_word(const std::string& text, const std::string& word) {
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    const bool starts = at == 0 || isspace(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + word.size();
    if (starts && (end == text.size() || isspace(static_cast<unsigned char>(text[end])))) return true;
    at = end;
  }
  return false;
}

const char kRatio[] = "/sys/module/memory_hotplug/parameters/auto_movable_ratio";
const char kZoneinfo[] = "/proc/zoneinfo";
const char kMeminfo[] = "/proc/meminfo";

// The present pages of the Movable zone and of the others, all nodes
// together, from /proc/zoneinfo.
struct ZonePages {
  uint64_t movable = 0;
  uint64_t kernel = 0;
  bool found = false;  // some zone's present line was read
};

ZonePages zone_pages(const std::string& text) {
  ZonePages pages;
  // The zone the current lines belong to. A "Node N, zone NAME" header sets it, and it holds until
  // the next header, so the totals add up over all nodes.
  bool in_movable = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t zone = line.find(", zone ");
    if (line.rfind("Node ", 0) == 0 && zone != std::string::npos) {
      const std::string name = trimmed(line.substr(zone + 7));
      // The name is padded with blanks on the left. For an empty name find_first_not_of gives
      // npos, and the min turns that into a valid substr position instead of an exception.
      in_movable = name.substr(std::min(name.find_first_not_of(' '), name.size())) == "Movable";
      continue;
    }
    const size_t word = line.find_first_not_of(' ');
    // The word must open the line and have a blank after it, so longer words that begin with
    // "present" are not taken for the count.
    if (word == std::string::npos || line.compare(word, 8, "present ") != 0) continue;
    const size_t digits = line.find_first_not_of(' ', word + 8);
    const std::optional<uint64_t> n =
        digits == std::string::npos ? std::nullopt : parse_number(line.substr(digits), 10);
    if (!n) continue;
    (in_movable ? pages.movable : pages.kernel) += *n;
    pages.found = true;
  }
  return pages;
}

// CmaTotal of /proc/meminfo in kB; 0 on a kernel without CMA.
std::optional<uint64_t> cma_kb(const std::string& text) {
  // The added newline lets the search demand a line start even for the first line, so a longer
  // name ending in CmaTotal does not match.
  const std::string lines = "\n" + text;
  const size_t at = lines.find("\nCmaTotal:");
  if (at == std::string::npos) return 0;
  const size_t digits = lines.find_first_not_of(' ', at + 10);
  // If the CmaTotal line lacks its unit, this finds the kB of a later line. The text between then
  // holds more than digits, and parse_number refuses it.
  const size_t end = digits == std::string::npos ? std::string::npos : lines.find(" kB\n", digits);
  if (end == std::string::npos) return std::nullopt;
  return parse_number(lines.substr(digits, end - digits), 10);
}

// auto-movable puts a block in Movable only while the Movable zone, CMA
// counted with it, stays within auto_movable_ratio percent of the kernel
// zones' present pages less CMA. The Movable figure is the one with every
// block of the range online again, the moment the last one comes back.
Prerequisite movable_ratio(const Geometry& g) {
  Prerequisite p{"online policy", false, ""};
  const std::string policy = std::string(kOnlinePolicy) + " reads \"auto-movable\"";
  const FileText ratio_file = read_file(kRatio);
  const std::optional<uint64_t> ratio = ratio_file.ok ? parse_number(ratio_file.text, 10) : std::nullopt;
  if (!ratio) {
    p.detail = policy + ", but " + says(kRatio, ratio_file) + ", not a percentage";
    return p;
  }
  const FileText zoneinfo = read_file(kZoneinfo);
  const ZonePages zones = zoneinfo.ok ? zone_pages(zoneinfo.text) : ZonePages{};
  if (!zones.found) {
    p.detail = policy + ", but " +
               (zoneinfo.ok ? std::string(kZoneinfo) + " gives no zone's present pages" : says(kZoneinfo, zoneinfo));
    return p;
  }
  const FileText meminfo = read_file(kMeminfo);
  const std::optional<uint64_t> cma = meminfo.ok ? cma_kb(meminfo.text) : std::nullopt;
  if (!cma) {
    p.detail = policy + ", but " +
               (meminfo.ok ? std::string(kMeminfo) + " has no CmaTotal in kB" : says(kMeminfo, meminfo));
    return p;
  }
  // /proc/meminfo counts in kB and /proc/zoneinfo in pages, so everything is brought to pages of
  // this size. A page of 4096 bytes gives 4.
  const uint64_t page_kb = static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) >> 10;
  const uint64_t cma_pages = *cma / page_kb;
  uint64_t movable = zones.movable + cma_pages;
  if (g.movable_first && g.block_mb > 0) {
    for (auto it = g.blocks.lower_bound(*g.movable_first); it != g.blocks.end() && it->first <= *g.movable_last; ++it) {
      // The zone's present pages leave out offline blocks, so their pages are added here. A block
      // of 128 MB is 131072 kB, or 32768 pages of 4 kB.
      if (it->second.offline && is_movable(it->second)) movable += (g.block_mb << 10) / page_kb;
    }
  }
  // Held at 0 when CMA is as large as the kernel zones or larger, since the unsigned subtraction
  // would wrap to a huge allowance.
  const uint64_t kernel = zones.kernel > cma_pages ? zones.kernel - cma_pages : 0;
  const auto in_mb = [page_kb](uint64_t pages) { return mb(pages * page_kb >> 10); };
  const std::string figures = "the Movable zone with CMA, " + in_mb(movable) + ", is ";
  const std::string of_kernel =
      "auto_movable_ratio " + std::to_string(*ratio) + " % of the kernel zones less CMA, " + in_mb(kernel);
  // The kernel's own comparison, in pages (wide: the ratio is any number the file gives).
  using Wide = unsigned __int128;
  if (Wide{movable} <= Wide{*ratio} * kernel / 100) {
    p.met = true;
    p.detail = policy + ": " + figures + "within " + of_kernel;
    return p;
  }
  p.detail = policy + ": " + figures + "past " + of_kernel + "; a plain online then puts a block in a kernel zone";
  // Without kernel pages no ratio would be enough, and the division below would be by zero, so no
  // value is suggested.
  if (kernel > 0) {
    // Rounded up, to name the smallest ratio that passes. With 1000 Movable and 300 kernel pages
    // it gives 334, which allows 1002; 333 would allow only 999.
    const Wide needed = (Wide{movable} * 100 + kernel - 1) / kernel;
    p.detail += ": boot with memory_hotplug.auto_movable_ratio=" + std::to_string(static_cast<uint64_t>(needed));
  }
  return p;
}

// Which zone a plain online picks matters to the service no more: where a
// block's valid_zones lists Movable but not first, it writes online_movable.
// auto-movable's ratio still decides every plain online, so it is a
// prerequisite; the rest is told as a note.
Prerequisite online_policy(const Geometry& g) {
  const FileText policy = read_file(kOnlinePolicy);
  if (policy.ok && trimmed(policy.text) == "auto-movable") return movable_ratio(g);
  Prerequisite p{"online policy", false, ""};
  // From here on the result is information: met stays false, but a note is neither counted in the
  // summary nor able to make the check fail.
  p.note = true;
  const char kMend[] = "; the service writes online_movable for a block whose valid_zones lists Movable but not first";
  // Only ENOENT says that the kernel has no such parameter. Any other failure falls through to the
  // message that quotes why the read failed.
  if (!policy.ok && policy.error == ENOENT) {
    p.detail = std::string("this kernel has no memory-hotplug online policy (no ") + kOnlinePolicy + ")" + kMend;
    return p;
  }
  const FileText cmdline = read_file(kCmdline);
  const bool movable_node = cmdline.ok && has_word(cmdline.text, "movable_node");
  p.detail = says(kOnlinePolicy, policy) + (movable_node ? std::string(" and ") + kCmdline + " has movable_node" : "") +
             kMend;
  return p;
}

}  // namespace

std::vector<Prerequisite> check_prerequisites() {
  // The order of the calls matters: movable_blocks needs the block list of hotplug_files, the
  // checks after it need the Movable range, and the last three use the sizes found before them.
  Geometry g;
  std::vector<Prerequisite> out;
  out.push_back(hotplug_files(g));
  out.push_back(movable_blocks(g));
  out.push_back(removable(g));
  out.push_back(mem_offline_files(g));
  out.push_back(mem_offline_modes());
  out.push_back(granule_multiple(g));
  out.push_back(segments_inside(g));
  out.push_back(online_policy(g));
  return out;
}

std::string format_prerequisites(const std::vector<Prerequisite>& prerequisites) {
  std::string out;
  size_t met = 0, counted = 0;
  for (const Prerequisite& p : prerequisites) {
    // Notes are left out of both figures, so seven met prerequisites and one note read "7 of 7".
    met += !p.note && p.met;
    counted += !p.note;
    out += (p.note ? "note   " : p.met ? "met    " : "unmet  ") + p.name + ": " + p.detail + "\n";
  }
  out += "check = " + std::to_string(met) + " of " + std::to_string(counted) + " prerequisites met\n";
  return out;
}

}  // namespace pasr_client
