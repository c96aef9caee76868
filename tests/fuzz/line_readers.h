#pragma once
// The statistics readers as they were first written: every line cut out with
// strtok_r and tested against every key with strstr. Slow and plainly right,
// they are the reference that the one-pass readers must agree with on every
// text. They read the given text (up to its first NUL, as the file readers
// do) instead of a file.

#include "kernel/statistics.h"

#include <string>

namespace pasr_fuzz {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

// The keys the readers look for, each with the field it fills.
struct MeminfoKey {
  const char* key;
  uint64_t impl::meminfo::*field;
};

inline constexpr MeminfoKey kMeminfoKeys[] = {
    {"MemTotal:", &impl::meminfo::mem_total},
    {"MemFree:", &impl::meminfo::mem_free},
    {"Active(file):", &impl::meminfo::active_file},
    {"Inactive(file):", &impl::meminfo::inactive_file},
    {"SReclaimable:", &impl::meminfo::s_reclaimable},
    {"CmaTotal:", &impl::meminfo::cma_total},
    {"CmaFree:", &impl::meminfo::cma_free},
};

struct ZoneKey {
  const char* key;
  uint64_t impl::zone_stats::*field;
};

inline constexpr ZoneKey kZoneKeys[] = {
    {"nr_free_pages", &impl::zone_stats::nr_free_pages},
    {"nr_file_pages", &impl::zone_stats::nr_file_pages},
    {"nr_kernel_misc_reclaimable", &impl::zone_stats::nr_kernel_misc_reclaimable},
    {"nr_slab_reclaimable", &impl::zone_stats::nr_slab_reclaimable},
    {"min ", &impl::zone_stats::min},
    {"low ", &impl::zone_stats::low},
    {"high ", &impl::zone_stats::high},
    {"protection", &impl::zone_stats::protection},
};

void line_read_meminfo(const std::string& text, impl::meminfo* info);
void line_read_zoneinfo(const std::string& text, impl::zone* zones);

}  // namespace pasr_fuzz
