/*
 * Maps each simulated file node to its text on a read and to an action on a write. read_node and
 * write_node switch on the node's kind; node.arg is a block slot or a segment number, depending on
 * that kind. Results carry an errno, with 0 for success. Texts that depend on changing state are
 * built from copies taken out of the model, so no model lock is held while formatting.
 */
#include "sim/served_files.h"

#include "sim/control.h"
#include "sim/proc_text.h"
#include "sim/zone_stats.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <thread>

namespace pasr_sim {

namespace {

std::string decimal_line(uint64_t value) { return std::to_string(value) + "\n"; }

// Bare hex digits without 0x: 134217728 is printed as 8000000.
std::string hex_line(uint64_t value) {
  char text[32];
  snprintf(text, sizeof(text), "%" PRIx64 "\n", value);
  return text;
}

FileText state_text(MemoryModel& model, size_t slot) {
  const BlockState b = model.block(slot);
  // The read error wins over a replacement text when both faults are set, and only one hit is
  // counted.
  if (b.faults.state_unreadable) {
    model.count_fault_hit();
    return {EIO, ""};
  }
  if (b.faults.state_text) {
    model.count_fault_hit();
    return {0, *b.faults.state_text + "\n"};
  }
  switch (b.phase) {
    case BlockPhase::kOnline: return {0, "online\n"};
    case BlockPhase::kGoingOffline: return {0, "going-offline\n"};
    case BlockPhase::kOffline: break;
  }
  return {0, "offline\n"};
}

FileText valid_zones_text(const MemoryModel& model, size_t slot) {
  // A full snapshot rather than one block, because the candidate zones are worked out from all
  // blocks and should see them at one moment.
  const ModelSnapshot snapshot = model.snapshot();
  const BlockState& b = snapshot.blocks[slot];
  if (b.phase == BlockPhase::kOnline) return {0, std::string(zone_name(b.zone)) + "\n"};
  std::string text;
  // Reached for a block that is going offline as well as for an offline one. The names keep the
  // order candidate_zones gives them.
  for (Zone zone : candidate_zones(snapshot.blocks, slot, model.config())) {
    if (!text.empty()) text += ' ';
    text += zone_name(zone);
  }
  return {0, text + "\n"};
}

FileText allocated_text(MemoryModel& model, size_t slot) {
  const uint32_t delay_ms = model.block(slot).faults.allocated_delay_ms;
  if (delay_ms != 0) {
    model.count_fault_hit();
    // Sleeps without the model's lock, so other readers and writes carry on. Clearing the fault
    // does not shorten a sleep already begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
  // Read again after the sleep, so the answer shows the state at the end of the delay. With both
  // faults set, the read is slow, then fails, and counts two hits.
  const BlockState b = model.block(slot);
  if (b.faults.allocated_unreadable) {
    model.count_fault_hit();
    return {EIO, ""};
  }
  return {0, decimal_line(b.in_zone() ? b.contents.allocated : 0)};
}

FileText proc_text(MemoryModel& model, NodeKind kind) {
  const ModelSnapshot snapshot = model.snapshot();
  const bool meminfo = kind == NodeKind::kMeminfo;
  // The fault flags and the blocks come from the same snapshot, and each file looks only at its
  // own flag.
  if (meminfo ? snapshot.proc_faults.meminfo_unreadable : snapshot.proc_faults.zoneinfo_unreadable) {
    model.count_fault_hit();
    return {EIO, ""};
  }
  const NodeStats node = compute_node_stats(model.config(), snapshot.blocks);
  return {0, meminfo ? meminfo_text(model.config(), node) : zoneinfo_text(model.config(), node)};
}

const SegmentInfo& segment(const MemoryModel& model, size_t n) {
  // Both mem_offline and seg_info must be present and n in range; nothing is checked here, so such
  // nodes may exist only for a description that has them.
  return (*model.config().mem_offline->seg_info)[n];
}

// The command line asks for what the description gives; 5.10 ignores the
// memory_hotplug words as that kernel does.
std::string cmdline_text(const DeviceConfig& config) {
  std::string line = "console=ttyS0";
  if (config.online_policy == OnlinePolicy::kMovableNode) line += " movable_node";
  if (config.memory_hotplug.online_policy == HotplugPolicy::kAutoMovable) {
    line += " memory_hotplug.online_policy=auto-movable";
  }
  // The ratio appears only when it differs from the built-in default, which is taken from a fresh
  // MemoryHotplugParams rather than repeated here.
  if (config.memory_hotplug.auto_movable_ratio != MemoryHotplugParams().auto_movable_ratio) {
    line += " memory_hotplug.auto_movable_ratio=" + std::to_string(config.memory_hotplug.auto_movable_ratio);
  }
  return line + "\n";
}

}  // namespace

FileText read_node(MemoryModel& model, const Node& node) {
  const DeviceConfig& config = model.config();
  switch (node.kind) {
    case NodeKind::kDirectory: return {EISDIR, ""};
    case NodeKind::kControl: return {0, state_json(model)};
    case NodeKind::kBlockSizeBytes: return {0, hex_line(config.block_size)};
    case NodeKind::kBlockState: return state_text(model, node.arg);
    case NodeKind::kBlockValidZones: return valid_zones_text(model, node.arg);
    case NodeKind::kBlockRemovable: return {0, "1\n"};
    case NodeKind::kHotplugAllocated:
    case NodeKind::kOfflineAllocated: return allocated_text(model, node.arg);
    case NodeKind::kOfflineGranule: return {0, decimal_line(config.mem_offline->offline_granule)};
    case NodeKind::kDifferingSegSizes: return {0, decimal_line(*config.mem_offline->differing_seg_sizes)};
    case NodeKind::kNumSegment: return {0, decimal_line(config.mem_offline->seg_info->size())};
    case NodeKind::kSegmentStart: return {0, decimal_line(segment(model, node.arg).memblk_start)};
    case NodeKind::kSegmentBlocks: return {0, decimal_line(segment(model, node.arg).num_memblks)};
    case NodeKind::kMeminfo:
    case NodeKind::kZoneinfo: return proc_text(model, node.kind);
    // movable_node is a boot option beside the module's policy.
    case NodeKind::kOnlinePolicy:
      return {0, config.memory_hotplug.online_policy == HotplugPolicy::kAutoMovable ? "auto-movable\n"
                                                                                    : "contig-zones\n"};
    case NodeKind::kAutoMovableRatio: return {0, decimal_line(config.memory_hotplug.auto_movable_ratio)};
    case NodeKind::kCmdline: return {0, cmdline_text(config)};
    case NodeKind::kPressureMemory: return {0, model.pressure().text()};
  }
  // Without a default case the compiler can warn about a kind that has been forgotten; a value
  // with no case ends here as a read error.
  return {EIO, ""};
}

int write_node(MemoryModel& model, const Node& node, std::string_view data, const WaitAbort& abort) {
  switch (node.kind) {
    case NodeKind::kBlockState: return model.write_state(node.arg, data, abort);
    case NodeKind::kControl: return execute_control(model, data);
    // Every other kind is read-only, directories included.
    default: return EACCES;
  }
}

}  // namespace pasr_sim
