/*
 * Builds the whole directory tree in the constructor and afterwards only answers lookups in it.
 * Nodes sit in one flat vector and refer to each other by inode number, which is the vector
 * position plus one. add() appends a node and links it to its parent, so a directory has to exist
 * before its entries. As nothing is appended after construction, pointers from node() and child()
 * stay good as long as the tree does.
 */
#include "sim/file_tree.h"

namespace pasr_sim {

// The pressure file is not listed, as whether it takes writes depends on the device;
// opens_for_writing() settles that.
bool is_writable(NodeKind kind) { return kind == NodeKind::kControl || kind == NodeKind::kBlockState; }

bool is_proc_file(NodeKind kind) {
  return kind == NodeKind::kMeminfo || kind == NodeKind::kZoneinfo || kind == NodeKind::kControl ||
         kind == NodeKind::kCmdline || kind == NodeKind::kPressureMemory;
}

FileTree::FileTree(const DeviceConfig& config, const std::vector<uint64_t>& block_indexes) {
  // Pushed by hand, since add() needs a parent that exists. The root is its own parent, so ".."
  // there leads back to it.
  nodes_.push_back(Node{kRootIno, kRootIno, "", NodeKind::kDirectory, 0, {}});
  add(kRootIno, "sim-control", NodeKind::kControl);

  const uint64_t sys = add_dir(kRootIno, "sys");
  const uint64_t devices = add_dir(sys, "devices");
  const uint64_t system = add_dir(devices, "system");
  const uint64_t memory = add_dir(system, "memory");
  add(memory, "block_size_bytes", NodeKind::kBlockSizeBytes);
  // The directory name carries the block's number, its files the slot: indexes {32, 40} give
  // memory40 files with arg 1.
  for (size_t slot = 0; slot < block_indexes.size(); ++slot) {
    const uint64_t block = add_dir(memory, "memory" + std::to_string(block_indexes[slot]));
    add(block, "state", NodeKind::kBlockState, slot);
    add(block, "valid_zones", NodeKind::kBlockValidZones, slot);
    add(block, "removable", NodeKind::kBlockRemovable, slot);
    if (config.hotplug_allocated_bytes) add(block, "allocated_bytes", NodeKind::kHotplugAllocated, slot);
  }

  const uint64_t kernel = add_dir(sys, "kernel");
  if (config.mem_offline) {
    const MemOfflineConfig& offline = *config.mem_offline;
    const uint64_t dir = add_dir(kernel, "mem-offline");
    add(dir, "offline_granule", NodeKind::kOfflineGranule);
    if (offline.differing_seg_sizes) add(dir, "differing_seg_sizes", NodeKind::kDifferingSegSizes);
    if (offline.allocated_bytes) {
      for (size_t slot = 0; slot < block_indexes.size(); ++slot) {
        const uint64_t block = add_dir(dir, "memory" + std::to_string(block_indexes[slot]));
        add(block, "allocated_bytes", NodeKind::kOfflineAllocated, slot);
      }
    }
    if (offline.seg_info) {
      add(dir, "num_segment", NodeKind::kNumSegment);
      const uint64_t seg_info = add_dir(dir, "seg_info");
      for (size_t n = 0; n < offline.seg_info->size(); ++n) {
        const uint64_t segment = add_dir(seg_info, "segment" + std::to_string(n));
        add(segment, "memblk_start", NodeKind::kSegmentStart, n);
        add(segment, "num_memblks", NodeKind::kSegmentBlocks, n);
      }
    }
  }

  // The online policy a block brought back with a plain "online" meets.
  const uint64_t module = add_dir(sys, "module");
  if (config.kernel.has_online_policy()) {
    const uint64_t parameters = add_dir(add_dir(module, "memory_hotplug"), "parameters");
    add(parameters, "online_policy", NodeKind::kOnlinePolicy);
    add(parameters, "auto_movable_ratio", NodeKind::kAutoMovableRatio);
  }

  const uint64_t proc = add_dir(kRootIno, "proc");
  add(proc, "meminfo", NodeKind::kMeminfo);
  add(proc, "zoneinfo", NodeKind::kZoneinfo);
  add(proc, "cmdline", NodeKind::kCmdline);
  add(add_dir(proc, "pressure"), "memory", NodeKind::kPressureMemory);
}

uint64_t FileTree::add(uint64_t parent, std::string name, NodeKind kind, size_t arg) {
  const uint64_t ino = nodes_.size() + 1;
  nodes_.push_back(Node{ino, parent, std::move(name), kind, arg, {}});
  // Indexed only after the push, which may move the nodes; a reference taken before it could
  // dangle.
  nodes_[parent - 1].children.push_back(ino);
  return ino;
}

const Node* FileTree::node(uint64_t ino) const {
  // Zero must be caught here, since ino - 1 would wrap around.
  if (ino == 0 || ino > nodes_.size()) return nullptr;
  return &nodes_[ino - 1];
}

const Node* FileTree::child(uint64_t parent, std::string_view name) const {
  const Node* dir = node(parent);
  if (dir == nullptr) return nullptr;
  // A file has no children, so a name looked up under one ends in nullptr like an unknown name.
  for (uint64_t ino : dir->children) {
    if (nodes_[ino - 1].name == name) return &nodes_[ino - 1];
  }
  return nullptr;
}

}  // namespace pasr_sim
