#pragma once
// A simulated device as its JSON description gives it (see README.md).

#include "sim/faults.h"
#include "sim/zones.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pasr_sim {

enum class OnlinePolicy { kDefault, kMovableNode };

// What the bytes of one memory block hold. allocated counts every page in
// use, so file, slab_reclaimable, kernel_misc_reclaimable and unmovable are
// parts of it; reserved pages are outside it and never managed by the kernel.
struct BlockContents {
  uint64_t reserved = 0;
  uint64_t allocated = 0;
  uint64_t file = 0;
  uint64_t slab_reclaimable = 0;
  uint64_t kernel_misc_reclaimable = 0;
  uint64_t unmovable = 0;

  uint64_t anon() const {
    return allocated - file - slab_reclaimable - kernel_misc_reclaimable - unmovable;
  }
  // Kernel memory that cannot migrate keeps the block from going offline.
  bool pinned() const {
    return reserved != 0 || slab_reclaimable != 0 || kernel_misc_reclaimable != 0 ||
           unmovable != 0;
  }
};

struct BlockDescription {
  uint64_t index = 0;
  bool online = true;
  Zone zone = Zone::kNormal;  // meaningful when online
  BlockContents contents;
  BlockFaults faults;
};

struct SegmentInfo {
  uint64_t memblk_start = 0;
  uint64_t num_memblks = 0;
};

// The sys/kernel/mem-offline directory; absent from a device without it.
struct MemOfflineConfig {
  uint64_t offline_granule = 0;
  bool allocated_bytes = true;
  std::optional<unsigned> differing_seg_sizes;
  std::optional<std::vector<SegmentInfo>> seg_info;
};

struct DeviceConfig {
  uint64_t block_size = 0;
  std::optional<MemOfflineConfig> mem_offline;
  bool hotplug_allocated_bytes = false;  // memoryN/allocated_bytes in the hotplug directory
  OnlinePolicy online_policy = OnlinePolicy::kDefault;
  unsigned cpus = 8;
  std::optional<uint64_t> min_free_kbytes;  // computed as the kernel does when absent
  unsigned watermark_scale_factor = 10;
  uint64_t cma_total = 0;  // bytes of CMA in the Normal zone
  uint64_t cma_free = 0;
  bool psi_triggers = true;  // false: proc/pressure/memory read-only, as on a kernel without triggers
};

struct DeviceDescription {
  DeviceConfig config;
  std::vector<BlockDescription> blocks;  // ascending index
  bool meminfo_unreadable = false;
  bool zoneinfo_unreadable = false;
};

// A description that cannot be used; field names where, e.g. "blocks[3].zone".
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(const std::string& field, const std::string& message)
      : std::runtime_error(field.empty() ? message : field + ": " + message) {}
};

DeviceDescription parse_description(const std::string& json_text);
// Reads and parses a file; an unreadable file is a DescriptionError too.
DeviceDescription load_description(const std::string& path);

}  // namespace pasr_sim
