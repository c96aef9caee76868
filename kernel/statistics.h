#pragma once
// Readers of the kernel's memory statistics. Values are kept in the unit the
// file prints: kB for /proc/meminfo, pages for /proc/zoneinfo. The readers
// write only the fields whose lines they find; callers zero the records first.

#include <cstdint>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

struct meminfo {
  uint64_t mem_total;
  uint64_t mem_free;
  uint64_t active_file;
  uint64_t inactive_file;
  uint64_t s_reclaimable;
  uint64_t cma_total;
  uint64_t cma_free;
};

struct zone_stats {
  uint64_t nr_free_pages;
  uint64_t nr_file_pages;
  uint64_t nr_kernel_misc_reclaimable;
  uint64_t nr_slab_reclaimable;
  uint64_t min;
  uint64_t low;
  uint64_t high;
  uint64_t protection;
};

struct zone {
  zone_stats normal;
  zone_stats movable;
};

int32_t get_meminfo(meminfo* info);
int32_t get_zoneinfo(zone* zones);
// Total RAM in MB (MemTotal, rounded down); written only on success.
int32_t pasr_get_ram_size(uint64_t* ram_size);
// Bytes allocated in one memory block, or -1.
int32_t pasr_get_block_allocated_bytes(uint64_t memblock_index);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
