/*
 * Decides what a write to a block's state asks for, which zone the block joins and where its
 * contents move. The zone follows from the request, the zones other blocks are in and the
 * configured policy. candidate_zones() runs the same choice as zone_for_online(), so the two
 * agree. Only migrate_out() changes the blocks.
 */
#include "sim/hotplug_rules.h"

#include <algorithm>

namespace pasr_sim {

namespace {

// A span runs from the zone's lowest block to its highest, holes included: with Normal blocks 32
// and 40, block 36 is inside. A zone without blocks spans nothing.
bool zone_spans(const Blocks& blocks, Zone zone, uint64_t index) {
  bool below = false;
  bool above = false;
  for (const BlockState& b : blocks) {
    if (!b.in_zone() || b.zone != zone) continue;
    below = below || b.index <= index;
    above = above || b.index >= index;
  }
  return below && above;
}

// The first kernel zone whose span holds the block, else Normal.
Zone default_kernel_zone(const Blocks& blocks, uint64_t index) {
  for (Zone zone : {Zone::kDma, Zone::kDma32, Zone::kNormal}) {
    if (zone_spans(blocks, zone, index)) return zone;
  }
  return Zone::kNormal;
}

// Whether one more block fits in Movable under auto-movable's ratio. CMA
// counts as Movable and is taken from the kernel zones.
bool auto_movable_fits(const Blocks& blocks, const DeviceConfig& config) {
  uint64_t movable = config.block_size + config.cma_total;
  for (const BlockState& b : blocks) {
    if (b.in_zone() && b.zone == Zone::kMovable) movable += config.block_size;
  }
  // The min keeps the subtraction from wrapping when CMA exceeds the early kernel memory.
  const uint64_t kernel = config.kernel_early_bytes - std::min(config.kernel_early_bytes, config.cma_total);
  // The ratio is a percentage: at 301, 1000 kernel pages allow up to 3010 movable ones, the new
  // block included.
  return movable / kPageSize <= config.memory_hotplug.auto_movable_ratio * (kernel / kPageSize) / 100;
}

int migration_rank(Zone zone) {
  switch (zone) {
    case Zone::kMovable: return 0;
    case Zone::kNormal: return 1;
    case Zone::kDma32: return 2;
    case Zone::kDma: return 3;
    case Zone::kDevice: break;
  }
  return 4;
}

}  // namespace

std::optional<StateRequest> parse_state_request(std::string_view written) {
  // Cut at the NUL first, so that a newline just before it goes too. Only one newline is dropped:
  // "online" with two is no request.
  const size_t nul = written.find('\0');
  if (nul != std::string_view::npos) written = written.substr(0, nul);
  if (!written.empty() && written.back() == '\n') written.remove_suffix(1);
  if (written == "offline") return StateRequest::kOffline;
  if (written == "online") return StateRequest::kOnline;
  if (written == "online_movable") return StateRequest::kOnlineMovable;
  if (written == "online_kernel") return StateRequest::kOnlineKernel;
  return std::nullopt;
}

Zone zone_for_online(const Blocks& blocks, size_t slot, StateRequest request, const DeviceConfig& config) {
  const uint64_t index = blocks[slot].index;
  const Zone kernel_zone = default_kernel_zone(blocks, index);
  switch (request) {
    case StateRequest::kOnlineKernel: return kernel_zone;
    case StateRequest::kOnlineMovable: return Zone::kMovable;
    case StateRequest::kOnline:
    case StateRequest::kOffline: break;
  }
  if (effective_online_policy(config) == HotplugPolicy::kAutoMovable) {
    return auto_movable_fits(blocks, config) ? Zone::kMovable : kernel_zone;
  }
  // kernel_zone may be just the Normal fallback, so possibly neither span holds the block. Then,
  // or when both do, the policy decides.
  const bool in_kernel = zone_spans(blocks, kernel_zone, index);
  const bool in_movable = zone_spans(blocks, Zone::kMovable, index);
  if (in_kernel != in_movable) return in_kernel ? kernel_zone : Zone::kMovable;
  return config.online_policy == OnlinePolicy::kMovableNode ? Zone::kMovable : kernel_zone;
}

std::vector<Zone> candidate_zones(const Blocks& blocks, size_t slot, const DeviceConfig& config) {
  const Zone preferred = zone_for_online(blocks, slot, StateRequest::kOnline, config);
  // The preferred zone is either the kernel zone or Movable, so the result is these two, preferred
  // first.
  std::vector<Zone> zones = {preferred};
  for (StateRequest request : {StateRequest::kOnlineKernel, StateRequest::kOnlineMovable}) {
    const Zone zone = zone_for_online(blocks, slot, request, config);
    if (std::find(zones.begin(), zones.end(), zone) == zones.end()) zones.push_back(zone);
  }
  return zones;
}

// Moves everything allocated or returns false with the blocks untouched; reserved memory stays
// behind.
bool migrate_out(Blocks& blocks, size_t slot, uint64_t block_size) {
  std::vector<size_t> targets;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i != slot && blocks[i].phase == BlockPhase::kOnline) targets.push_back(i);
  }
  // Movable blocks fill up first; the stable sort keeps slot order within a zone.
  std::stable_sort(targets.begin(), targets.end(), [&](size_t a, size_t b) {
    return migration_rank(blocks[a].zone) < migration_rank(blocks[b].zone);
  });
  auto room = [&](size_t i) {
    const BlockContents& c = blocks[i].contents;
    return block_size - c.reserved - c.allocated;
  };

  BlockContents& source = blocks[slot].contents;
  uint64_t free_room = 0;
  uint64_t page_cache = 0;
  for (size_t i : targets) {
    free_room += room(i);
    page_cache += blocks[i].contents.file;
  }
  if (free_room + page_cache < source.allocated) return false;

  // Drops only as much page cache as is lacking: to move 100 with 70 free, 30 goes.
  for (size_t i : targets) {
    if (free_room >= source.allocated) break;
    BlockContents& c = blocks[i].contents;
    const uint64_t dropped = std::min(c.file, source.allocated - free_room);
    c.file -= dropped;
    c.allocated -= dropped;
    free_room += dropped;
  }

  uint64_t file_left = source.file;
  uint64_t anon_left = source.allocated - source.file;
  for (size_t i : targets) {
    BlockContents& c = blocks[i].contents;
    // room() reads the live counts, so the anon share below sees what the file share has just
    // taken.
    const uint64_t file = std::min(room(i), file_left);
    c.file += file;
    c.allocated += file;
    file_left -= file;
    const uint64_t anon = std::min(room(i), anon_left);
    c.allocated += anon;
    anon_left -= anon;
  }
  source.allocated = 0;
  source.file = 0;
  return true;
}

}  // namespace pasr_sim
