#include "governor/segment_map.h"

#include <sysroot/sysroot.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace pasr_governor {

namespace {

// A sysfs attribute answers whole in one read.
std::optional<std::string> read_attribute(const std::string& path) {
  const int fd = sysroot_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  return std::string(text, static_cast<size_t>(n));
}

std::optional<uint64_t> read_number(const std::string& path, int base) {
  const std::optional<std::string> text = read_attribute(path);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = strtoull(text->c_str(), &end, base);
  if (end == text->c_str()) return std::nullopt;
  return value;
}

const char kMemoryDir[] = "/sys/devices/system/memory";
const char kOfflineDir[] = "/sys/kernel/mem-offline";

std::string block_file(uint64_t block, const char* name) {
  return std::string(kMemoryDir) + "/memory" + std::to_string(block) + "/" + name;
}

std::optional<uint64_t> lowest_movable_block() {
  DIR* dir = sysroot_opendir(kMemoryDir);
  if (dir == nullptr) return std::nullopt;
  std::optional<uint64_t> lowest;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("memory", 0) != 0 || name.size() == 6) continue;
    char* end = nullptr;
    const uint64_t block = strtoull(name.c_str() + 6, &end, 10);
    if (*end != '\0') continue;
    const std::optional<std::string> zones = read_attribute(block_file(block, "valid_zones"));
    if (zones && zones->find("Movable") != std::string::npos && (!lowest || block < *lowest)) {
      lowest = block;
    }
  }
  closedir(dir);
  return lowest;
}

}  // namespace

std::optional<std::vector<SegmentBlocks>> read_segment_map(uint32_t num_segments) {
  std::vector<SegmentBlocks> segments;
  const std::string offline_dir = kOfflineDir;
  const std::optional<uint64_t> block_bytes = read_number(std::string(kMemoryDir) + "/block_size_bytes", 16);
  if (!block_bytes || *block_bytes == 0) return std::nullopt;
  const uint64_t block_mb = *block_bytes >> 20;
  const std::optional<uint64_t> differing = read_number(offline_dir + "/differing_seg_sizes", 10);
  if (differing && *differing != 0) {
    for (uint32_t n = 0; n < num_segments; ++n) {
      const std::string dir = offline_dir + "/seg_info/segment" + std::to_string(n);
      const std::optional<uint64_t> first = read_number(dir + "/memblk_start", 10);
      const std::optional<uint64_t> count = read_number(dir + "/num_memblks", 10);
      if (!first || !count) return std::nullopt;
      segments.push_back({*first, *count, *count * block_mb});
    }
    return segments;
  }
  const std::optional<uint64_t> granule = read_number(offline_dir + "/offline_granule", 10);
  const std::optional<uint64_t> first = lowest_movable_block();
  if (!granule || *granule < *block_bytes || !first) return std::nullopt;
  const uint64_t per_segment = *granule / *block_bytes;
  for (uint32_t n = 0; n < num_segments; ++n) {
    segments.push_back({*first + n * per_segment, per_segment, per_segment * block_mb});
  }
  return segments;
}

std::vector<uint64_t> read_offline_blocks(const std::vector<SegmentBlocks>& segments) {
  std::vector<uint64_t> counts;
  for (const SegmentBlocks& s : segments) {
    uint64_t offline = 0;
    for (uint64_t b = s.first; b < s.first + s.count; ++b) {
      const std::optional<std::string> state = read_attribute(block_file(b, "state"));
      if (!state) break;
      if (state->rfind("offline", 0) == 0) ++offline;
    }
    counts.push_back(offline);
  }
  return counts;
}

std::vector<bool> offline_segments(const std::vector<SegmentBlocks>& segments,
                                   const std::vector<uint64_t>& offline_blocks) {
  std::vector<bool> offline;
  for (size_t n = 0; n < segments.size() && n < offline_blocks.size(); ++n) {
    offline.push_back(segments[n].count > 0 && offline_blocks[n] == segments[n].count);
  }
  return offline;
}

uint32_t count_partly_offline(const std::vector<SegmentBlocks>& segments, const std::vector<uint64_t>& offline_blocks) {
  uint32_t partly = 0;
  for (size_t n = 0; n < segments.size() && n < offline_blocks.size(); ++n) {
    if (offline_blocks[n] > 0 && offline_blocks[n] < segments[n].count) ++partly;
  }
  return partly;
}

}  // namespace pasr_governor
