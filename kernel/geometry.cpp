/*
 * Discovers the memory layout from sysfs: block and segment sizes, the range of movable blocks,
 * and which kernel interface reports allocated bytes. Each probe reads or tests small files and
 * reports failure as -1. The index probe must run before the path probe, which tests the file of
 * the first movable block it found.
 */
#include "kernel/geometry.h"

#include "kernel/sysfs_number.h"
#include "state/logging.h"

#include <pasrutils.h>
#include <sysroot/sysroot.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

constexpr const char kMemoryDir[] = "/sys/devices/system/memory";
constexpr const char kBlockSizePath[] = "/sys/devices/system/memory/block_size_bytes";
constexpr const char kGranulePath[] = "/sys/kernel/mem-offline/offline_granule";
constexpr const char kOfflineAllocatedFormat[] = "/sys/kernel/mem-offline/memory%llu/allocated_bytes";
constexpr const char kHotplugAllocatedFormat[] = "/sys/devices/system/memory/memory%llu/allocated_bytes";

// Reads a byte count and stores it in whole MB; below 1 MB is no size.
int32_t read_size_mb(const char* path, int base, uint64_t* out) {
  char buf[40] = {0};
  if (sysfs_read(path, buf, sizeof(buf)) < 0) return -1;
  uint64_t bytes = 0;
  if (!parse_unsigned(buf, base, UINT64_MAX, &bytes)) return -1;
  // Rounds down to whole MB: the hexadecimal text 8000000 is 134217728 bytes and becomes 128.
  const uint64_t mb = bytes >> 20;
  if (mb == 0) return -1;
  *out = mb;
  return 0;
}

bool block_is_movable(unsigned long long index) {
  char path[100];
  char buf[40] = {0};
  if (snprintf(path, sizeof(path), "/sys/devices/system/memory/memory%llu/valid_zones", index) < 1) {
    return false;
  }
  // An empty file counts as a failed read, so a block whose zones cannot be read is treated as not
  // movable.
  if (sysfs_read(path, buf, sizeof(buf)) < 1) return false;
  return strstr(buf, "Movable") != nullptr;
}

bool block_is_removable(unsigned long long index) {
  char path[100];
  char buf[40] = {0};
  if (snprintf(path, sizeof(path), "/sys/devices/system/memory/memory%llu/removable", index) < 1) {
    return false;
  }
  if (sysfs_read(path, buf, sizeof(buf)) < 1) return false;
  return buf[0] == '1';
}

bool allocated_bytes_file_exists(const char* format, unsigned long long index) {
  char path[100];
  snprintf(path, sizeof(path), format, index);
  return sysroot_access(path, F_OK) == 0;
}

}  // namespace

bool check_dir_exists(std::string path) {
  char dir_path[4097] = {0};
  snprintf(dir_path, 4096, "%s", path.c_str());
  DIR* dir = sysroot_opendir(dir_path);
  if (dir != nullptr) {
    closedir(dir);
    return true;
  }
  // Copied at once, because the logging calls may change errno before it is used.
  const int error = errno;
  if (error == ENOENT) {
    ALOGE("%s(): the path does not exist!", dir_path);
  } else {
    ALOGE("Failed to open directory %s: %s (%d)\n", dir_path, strerror(error), error);
  }
  return false;
}

int32_t pasr_get_memblock_size(uint64_t* memblock_size) {
  // The kernel prints this file in hexadecimal without a prefix, while the granule below is parsed
  // as decimal.
  return read_size_mb(kBlockSizePath, 16, memblock_size);
}

int32_t pasr_get_ddr_segment_size(uint64_t* ddr_segment_size) {
  return read_size_mb(kGranulePath, 10, ddr_segment_size);
}

int32_t pasr_get_memblock_index(pasr_manager* manager) {
  char dir_path[4097] = {0};
  snprintf(dir_path, 4096, "%s", kMemoryDir);
  DIR* dir = sysroot_opendir(dir_path);
  if (dir == nullptr) {
    ALOGE("Could not open directory %s", dir_path);
    return -1;
  }
  uint64_t lowest = UINT64_MAX;
  uint64_t highest = 0;
  while (struct dirent* entry = readdir(dir)) {
    // Skips entries that are not memory blocks, such as the dot entries and block_size_bytes.
    if (strstr(entry->d_name, "memory") == nullptr) continue;
    const unsigned long long index = parse_num_from_string(entry->d_name);
    if (!block_is_movable(index)) continue;
    if (!block_is_removable(index)) {
      ALOGE("Memblock %llu removable is not = 1. Continuing anyway..", index);
    }
    // readdir gives no useful order, so both ends are tracked, and a first block must be able to
    // set both. Only the extremes are kept: blocks 32, 33 and 40 yield the range 32 to 40.
    if (highest < index) highest = index;
    if (index < lowest) lowest = index;
  }
  closedir(dir);
  // An untouched lowest means that no movable block was found. A highest of 0 is also refused, so
  // block 0 alone does not make a range. The manager is left unchanged on failure.
  if (lowest == UINT64_MAX || highest == 0 || highest > kMaxMemblockIndex) return -1;
  manager->memblock_start_idx = lowest;
  manager->memblock_end_idx = highest;
  return 0;
}

int32_t pasr_get_allocated_bytes_path(pasr_manager* manager) {
  const unsigned long long first = manager->memblock_start_idx;
  for (const char* format : {kOfflineAllocatedFormat, kHotplugAllocatedFormat}) {
    if (allocated_bytes_file_exists(format, first)) {
      // Stores the format rather than the finished path, since the index is filled in anew for
      // each block read. The mem-offline layout wins when both exist.
      allocated_bytes_path = format;
      return 0;
    }
  }
  return -1;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
