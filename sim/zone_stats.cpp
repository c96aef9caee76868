#include "sim/zone_stats.h"

#include <algorithm>
#include <cmath>

namespace pasr_sim {

namespace {

// The kernel's lowmem_reserve_ratio, by zone.
constexpr std::array<uint64_t, kZoneCount> kLowmemReserveRatio = {256, 256, 32, 0, 0};
constexpr uint64_t kSwapClusterMax = 32;

uint64_t pages(uint64_t bytes) { return bytes / kPageSize; }

void add_blocks(const DeviceConfig& config, const Blocks& blocks, NodeStats& node) {
  const uint64_t block_pages = pages(config.block_size);
  std::array<bool, kZoneCount> seen = {};
  std::array<uint64_t, kZoneCount> first = {};
  std::array<uint64_t, kZoneCount> last = {};
  for (const BlockState& b : blocks) {
    if (!b.in_zone()) continue;
    const size_t z = zone_slot(b.zone);
    ZoneStats& zone = node.zones[z];
    const BlockContents& c = b.contents;
    zone.present += block_pages;
    zone.managed += block_pages - pages(c.reserved);
    zone.free += block_pages - pages(c.reserved) - pages(c.allocated);
    zone.anon += pages(c.anon());
    zone.file += pages(c.file);
    zone.slab_reclaimable += pages(c.slab_reclaimable);
    zone.kernel_misc_reclaimable += pages(c.kernel_misc_reclaimable);
    zone.unmovable += pages(c.unmovable);
    if (!seen[z]) first[z] = b.index;
    seen[z] = true;
    last[z] = b.index;
  }
  for (size_t z = 0; z < kZoneCount; ++z) {
    if (!seen[z]) continue;
    node.zones[z].start_pfn = first[z] * block_pages;
    node.zones[z].spanned = (last[z] - first[z] + 1) * block_pages;
  }
  ZoneStats& normal = node.zones[zone_slot(Zone::kNormal)];
  if (normal.populated()) {
    normal.cma = pages(config.cma_total);
    normal.cma_free = std::min(pages(config.cma_free), normal.free);
  }
}

// As the kernel does at boot and after each hotplug: sqrt(16 * lowmem kB),
// kept within 128 kB and 256 MB.
uint64_t default_min_free_kbytes(const NodeStats& node) {
  uint64_t lowmem_kbytes = 0;
  for (const ZoneStats& z : node.zones) {
    if (is_kernel_zone(z.zone)) lowmem_kbytes += z.managed * (kPageSize / 1024);
  }
  const auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(lowmem_kbytes * 16)));
  return std::clamp<uint64_t>(root, 128, 262144);
}

void set_watermarks(const DeviceConfig& config, NodeStats& node) {
  node.min_free_kbytes = config.min_free_kbytes.value_or(default_min_free_kbytes(node));
  const uint64_t pages_min = node.min_free_kbytes / (kPageSize / 1024);
  uint64_t lowmem_pages = 0;
  for (const ZoneStats& z : node.zones) {
    if (z.zone != Zone::kMovable && z.zone != Zone::kDevice) lowmem_pages += z.managed;
  }
  for (ZoneStats& z : node.zones) {
    const uint64_t share = lowmem_pages == 0 ? 0 : pages_min * z.managed / lowmem_pages;
    if (z.zone == Zone::kMovable) {
      z.min = std::clamp<uint64_t>(z.managed / 1024, kSwapClusterMax, 128);
    } else {
      z.min = share;
    }
    const uint64_t step =
        std::max<uint64_t>(share / 4, z.managed * config.watermark_scale_factor / 10000);
    z.low = z.min + step;
    z.high = z.low + step;
  }
}

void set_lowmem_reserve(NodeStats& node) {
  for (size_t i = 0; i + 1 < kZoneCount; ++i) {
    ZoneStats& zone = node.zones[i];
    const uint64_t ratio = kLowmemReserveRatio[i];
    const bool clear = ratio == 0 || zone.managed == 0;
    uint64_t upper_managed = 0;
    for (size_t j = i + 1; j < kZoneCount; ++j) {
      upper_managed += node.zones[j].managed;
      zone.lowmem_reserve[j] = clear ? 0 : upper_managed / ratio;
    }
  }
}

uint64_t totalreserve_pages(const NodeStats& node) {
  uint64_t total = 0;
  for (const ZoneStats& z : node.zones) {
    const uint64_t reserve =
        *std::max_element(z.lowmem_reserve.begin(), z.lowmem_reserve.end()) + z.high;
    total += std::min(reserve, z.managed);
  }
  return total;
}

}  // namespace

uint64_t NodeStats::available_pages() const {
  const uint64_t wmark_low = total(&ZoneStats::low);
  int64_t available =
      static_cast<int64_t>(total(&ZoneStats::free)) - static_cast<int64_t>(totalreserve_pages);
  const uint64_t pagecache = total(&ZoneStats::file);
  available += static_cast<int64_t>(pagecache - std::min(pagecache / 2, wmark_low));
  const uint64_t reclaimable =
      total(&ZoneStats::slab_reclaimable) + total(&ZoneStats::kernel_misc_reclaimable);
  available += static_cast<int64_t>(reclaimable - std::min(reclaimable / 2, wmark_low));
  return available < 0 ? 0 : static_cast<uint64_t>(available);
}

NodeStats compute_node_stats(const DeviceConfig& config, const Blocks& blocks) {
  NodeStats node;
  for (Zone zone : kAllZones) node.zones[zone_slot(zone)].zone = zone;
  add_blocks(config, blocks, node);
  set_watermarks(config, node);
  set_lowmem_reserve(node);
  node.totalreserve_pages = totalreserve_pages(node);
  return node;
}

}  // namespace pasr_sim
