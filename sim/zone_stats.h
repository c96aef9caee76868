#pragma once
// The counters the kernel keeps per zone, derived from the blocks in each
// zone: sizes, free pages, the kinds of pages in use and the watermarks.

#include "sim/block_state.h"

#include <array>
#include <cstdint>

namespace pasr_sim {

struct ZoneStats {
  Zone zone = Zone::kNormal;
  uint64_t start_pfn = 0;
  uint64_t spanned = 0;  // pages from the first to the last block, holes included
  uint64_t present = 0;
  uint64_t managed = 0;  // present less reserved pages
  uint64_t free = 0;
  uint64_t anon = 0;
  uint64_t file = 0;
  uint64_t slab_reclaimable = 0;
  uint64_t kernel_misc_reclaimable = 0;
  uint64_t unmovable = 0;
  uint64_t cma = 0;
  uint64_t cma_free = 0;
  uint64_t min = 0;
  uint64_t low = 0;
  uint64_t high = 0;
  std::array<uint64_t, kZoneCount> lowmem_reserve = {};

  bool populated() const { return present != 0; }
  // The LRU halves are split evenly; only their sums matter to a reader.
  uint64_t active_file() const { return file / 2; }
  uint64_t inactive_file() const { return file - file / 2; }
  uint64_t active_anon() const { return anon / 2; }
  uint64_t inactive_anon() const { return anon - anon / 2; }
};

struct NodeStats {
  std::array<ZoneStats, kZoneCount> zones;
  uint64_t min_free_kbytes = 0;
  uint64_t totalreserve_pages = 0;

  const ZoneStats& zone(Zone z) const { return zones[zone_slot(z)]; }
  // MemAvailable in pages: free pages above the reserves, plus the page cache
  // and reclaimable kernel memory that reclaim could give back, each less
  // what the low watermarks keep.
  uint64_t available_pages() const;

  // The sum of one counter over all zones.
  template <typename Field>
  uint64_t total(Field field) const {
    uint64_t sum = 0;
    for (const ZoneStats& z : zones) sum += z.*field;
    return sum;
  }
};

NodeStats compute_node_stats(const DeviceConfig& config, const Blocks& blocks);

}  // namespace pasr_sim
