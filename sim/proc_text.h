#pragma once
// /proc/meminfo and /proc/zoneinfo as the kernel prints them.

#include "sim/zone_stats.h"

#include <string>

namespace pasr_sim {

std::string meminfo_text(const DeviceConfig& config, const NodeStats& node);

// Every zone of node 0 in order, the node's counters under the first
// populated zone. Besides the kernel's own zone counters each populated zone
// lists its nr_file_pages, nr_slab_reclaimable and nr_kernel_misc_reclaimable,
// which the system under test reads per zone.
std::string zoneinfo_text(const DeviceConfig& config, const NodeStats& node);

}  // namespace pasr_sim
