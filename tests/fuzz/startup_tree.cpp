/*
 * Turns fuzz bytes into an in-memory tree of directories and files, which write_to later puts on
 * disk under a root. Decoding draws each choice in a fixed order, mostly from short lists of
 * plausible texts with a raw text as the last choice, and fills the tree as it goes. Whole
 * directories are removed only at the end, so those choices do not shift the meaning of other
 * bytes. The result keeps every text it wrote, which lets a caller compare a start-up's record
 * with its source.
 */
#include "tests/fuzz/startup_tree.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace pasr_fuzz {

namespace {

constexpr size_t kMaxRawText = 24;
constexpr size_t kMaxRawMeminfo = 512;
constexpr uint8_t kMaxBlocks = 24;
constexpr uint8_t kMaxSegments = 6;
constexpr char kMemoryDir[] = "/sys/devices/system/memory";
constexpr char kOfflineDir[] = "/sys/kernel/mem-offline";

// Once the data runs out, FuzzedDataProvider returns the lowest value of a range, so list choices
// then fall on their first entry. An empty input thus gives 8000000, 536870912 and no blocks.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : in_(data, size) {}

  uint8_t byte() { return in_.ConsumeIntegral<uint8_t>(); }
  uint8_t in_range(uint8_t min, uint8_t max) { return in_.ConsumeIntegralInRange<uint8_t>(min, max); }

  // An entry of `common` ("-" for none), or a raw text for the choice past it.
  std::optional<std::string> text(std::initializer_list<const char*> common,
                                  size_t max_raw = kMaxRawText) {
    // The upper bound is inclusive: for a list of six, 0 to 5 pick an entry and 6 asks for a raw
    // text.
    const uint8_t choice = in_range(0, static_cast<uint8_t>(common.size()));
    if (choice == common.size()) return raw(max_raw);
    const std::string entry = common.begin()[choice];
    if (entry == "-") return std::nullopt;
    return entry;
  }
  std::string raw(size_t max = kMaxRawText) { return in_.ConsumeRandomLengthString(max); }

 private:
  FuzzedDataProvider in_;
};

void put(StartupTree& tree, const std::string& path, const std::optional<std::string>& contents) {
  if (contents) tree.files[path] = *contents;
}

// Drops a directory with everything below it.
void leave_out(StartupTree& tree, const std::string& dir) {
  const auto below = [&dir](const std::string& path) {
    // The character after the prefix must be a slash or the end, so leaving out /a/seg would keep
    // /a/seg_info.
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
  };
  for (auto it = tree.dirs.begin(); it != tree.dirs.end();) {
    it = below(*it) ? tree.dirs.erase(it) : std::next(it);
  }
  for (auto it = tree.files.begin(); it != tree.files.end();) {
    it = below(it->first) ? tree.files.erase(it) : std::next(it);
  }
}

constexpr char kTypicalMeminfo[] =
    "MemTotal:        7864320 kB\n"
    "MemFree:         4000000 kB\n"
    "Active(file):     500000 kB\n"
    "Inactive(file):   600000 kB\n"
    "SReclaimable:     100000 kB\n"
    "CmaTotal:              0 kB\n"
    "CmaFree:               0 kB\n";

}  // namespace

// nullptr means there is no such file, which differs from an empty one. The pointer refers into
// the tree, so it must not outlive it.
const std::string* StartupTree::text(const std::string& path) const {
  const auto found = files.find(path);
  return found == files.end() ? nullptr : &found->second;
}

void StartupTree::write_to(const TempRoot& root) const {
  // Directories are listed separately so that one without files still exists on disk.
  for (const std::string& dir : dirs) root.dir(dir);
  for (const auto& [path, contents] : files) root.file(path, contents);
}

std::string block_file(uint64_t block, const char* name) {
  return std::string(kMemoryDir) + "/memory" + std::to_string(block) + "/" + name;
}

StartupTree decode_startup_tree(const uint8_t* data, size_t size) {
  Decoder in(data, size);
  StartupTree tree;

  const uint8_t layout = in.byte();
  // The low two bits place allocated_bytes: 0 under mem-offline, 1 under the memory directory, 2
  // in both, 3 in neither. Bits 4 and 8 are used at the end.
  const uint8_t allocated_layout = layout & 3;
  tree.dirs.insert(kOfflineDir);
  tree.dirs.insert(kMemoryDir);

  put(tree, std::string(kMemoryDir) + "/block_size_bytes",
      in.text({"8000000\n", "10000000\n", "4000000\n", "100000\n", "80000\n", "-"}));
  put(tree, std::string(kOfflineDir) + "/offline_granule",
      in.text({"536870912\n", "1073741824\n", "268435456\n", "134217728\n", "0\n",
               "68719476736\n", "68720525312\n", "-"}));

  std::vector<uint64_t> blocks(in.in_range(0, kMaxBlocks));
  uint64_t index = in.in_range(0, 7);
  for (size_t i = 0; i < blocks.size(); ++i) {
    // From the second block on, at least 1 is added, so indexes rise without duplicates but may
    // have gaps: a first index of 2 with draws 1, 0, 2 gives blocks 3, 4 and 7.
    index += in.in_range(0, 3) + (i == 0 ? 0 : 1);
    blocks[i] = index;
    tree.dirs.insert(std::string(kMemoryDir) + "/memory" + std::to_string(index));
    put(tree, block_file(index, "valid_zones"),
        in.text({"Movable\n", "Normal\n", "Movable Normal\n", "Normal Movable\n", "None\n", "-"}));
    put(tree, block_file(index, "state"), in.text({"online\n", "offline\n", "going-offline\n", "-"}));
    put(tree, block_file(index, "removable"), in.text({"1\n", "0\n", "-"}));
    // Drawn even when the layout gives it no file, so the layout does not change how later bytes
    // are read.
    const std::optional<std::string> allocated = in.text({"0\n", "4096\n", "134217728\n", "-"});
    const std::string offline_file = std::string(kOfflineDir) + "/memory" + std::to_string(index) +
                                     "/allocated_bytes";
    if (allocated_layout == 0 || allocated_layout == 2) put(tree, offline_file, allocated);
    if (allocated_layout == 1 || allocated_layout == 2) {
      put(tree, block_file(index, "allocated_bytes"), allocated);
    }
  }

  put(tree, std::string(kOfflineDir) + "/differing_seg_sizes", in.text({"-", "0\n", "1\n", "-1\n"}));

  const std::string seg_info = std::string(kOfflineDir) + "/seg_info";
  const bool has_seg_info = (in.byte() & 1) != 0;
  tree.dirs.insert(seg_info);
  const uint8_t segments = in.in_range(0, kMaxSegments);
  const std::string count = std::to_string(segments) + "\n";
  const std::string one_more = std::to_string(segments + 1) + "\n";
  // one_more names a segment for which the loop below writes nothing.
  put(tree, std::string(kOfflineDir) + "/num_segment", in.text({count.c_str(), one_more.c_str(), "-"}));
  for (uint8_t s = 0; s < segments; ++s) {
    const std::string base = seg_info + "/segment" + std::to_string(s);
    const uint8_t start = in.byte();
    // 0 to 251 give the index of a block in the tree, or the byte itself when there are no blocks;
    // 252 leaves the file out, and 253 to 255 write a raw text. With three blocks, 10 picks
    // blocks[1].
    if (start < 252) {
      const uint64_t value = blocks.empty() ? start : blocks[start % blocks.size()];
      put(tree, base + "/memblk_start", std::to_string(value) + "\n");
    } else if (start > 252) {
      put(tree, base + "/memblk_start", in.raw());
    }
    put(tree, base + "/num_memblks", in.text({"1\n", "2\n", "4\n", "0\n", "3\n", "-"}));
  }

  put(tree, "/proc/meminfo", in.text({kTypicalMeminfo, "-"}, kMaxRawMeminfo));

  // This must follow all the puts, or a later one would bring part of the directory back.
  // num_segment lies outside seg_info and survives this first removal.
  if (!has_seg_info) leave_out(tree, seg_info);
  if (layout & 4) leave_out(tree, kOfflineDir);
  if (layout & 8) leave_out(tree, kMemoryDir);
  return tree;
}

}  // namespace pasr_fuzz
