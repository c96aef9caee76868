#pragma once
// The governor's thresholds from the vendor properties
// ro.vendor.pasr.governor.*, each with its default where unset.

#include "governor/policy.h"

#include <string>
#include <vector>

namespace pasr_governor {

struct Settings {
  Thresholds thresholds;
  // ro.vendor.pasr.governor.self_refresh_uw_per_gb: the self-refresh power
  // of one GB of this device's DDR, microwatts; 0 (unset) gives no estimate.
  uint32_t self_refresh_uw_per_gb = 0;
};

// Reads every property; a value that cannot be used keeps the default and
// adds a line to problems naming the property and the value.
Settings read_settings(std::vector<std::string>* problems);

// The floors against the segment size the service reports: a gap not
// above one segment is refused (the defaults kept), inverted floors are
// set a segment apart. Each change adds a line to problems.
void check_floors(Thresholds* thresholds, uint64_t segment_mb, std::vector<std::string>* problems);

// "trigger some 50000 1000000, pressure avg10 5.00, ..." for the log.
std::string describe(const Settings& settings);

}  // namespace pasr_governor
