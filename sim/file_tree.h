#pragma once
// The directories and files the simulated device serves, built once from
// its description: block numbers and segments never change at run time.

#include "sim/description.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pasr_sim {

enum class NodeKind {
  kDirectory,
  kControl,             // sim-control
  kBlockSizeBytes,      // sys/devices/system/memory/block_size_bytes
  kBlockState,          // .../memoryN/state
  kBlockValidZones,     // .../memoryN/valid_zones
  kBlockRemovable,      // .../memoryN/removable
  kHotplugAllocated,    // .../memoryN/allocated_bytes
  kOfflineGranule,      // sys/kernel/mem-offline/offline_granule
  kOfflineAllocated,    // sys/kernel/mem-offline/memoryN/allocated_bytes
  kDifferingSegSizes,   // sys/kernel/mem-offline/differing_seg_sizes
  kNumSegment,          // sys/kernel/mem-offline/num_segment
  kSegmentStart,        // sys/kernel/mem-offline/seg_info/segmentN/memblk_start
  kSegmentBlocks,       // sys/kernel/mem-offline/seg_info/segmentN/num_memblks
  kMeminfo,             // proc/meminfo
  kZoneinfo,            // proc/zoneinfo
  kOnlinePolicy,        // sys/module/memory_hotplug/parameters/online_policy
  kAutoMovableRatio,    // sys/module/memory_hotplug/parameters/auto_movable_ratio
  kCmdline,             // proc/cmdline
  kPressureMemory,      // proc/pressure/memory
};

// Files a writer may open for writing.
bool is_writable(NodeKind kind);
// proc files report size 0 as the kernel's do; sysfs files report a page.
bool is_proc_file(NodeKind kind);

struct Node {
  uint64_t ino = 0;
  uint64_t parent = 0;
  std::string name;
  NodeKind kind = NodeKind::kDirectory;
  size_t arg = 0;                  // block slot, or segment number
  std::vector<uint64_t> children;  // of a directory, in listing order
};

class FileTree {
 public:
  static constexpr uint64_t kRootIno = 1;

  FileTree(const DeviceConfig& config, const std::vector<uint64_t>& block_indexes);

  const Node* node(uint64_t ino) const;
  const Node* child(uint64_t parent, std::string_view name) const;

 private:
  uint64_t add(uint64_t parent, std::string name, NodeKind kind, size_t arg = 0);
  uint64_t add_dir(uint64_t parent, std::string name) { return add(parent, std::move(name), NodeKind::kDirectory); }

  std::vector<Node> nodes_;  // nodes_[ino - 1]
};

}  // namespace pasr_sim
