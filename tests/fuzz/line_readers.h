#pragma once
// The statistics readers as they were first written: every line cut out with
// strtok_r and tested against every key with strstr. Slow and plainly right,
// they are the reference that the one-pass readers must agree with on every
// text. They read the given text (up to its first NUL, as the file readers
// do) instead of a file.

#include "kernel/statistics.h"

#include <string>

namespace pasr_fuzz {

void line_read_meminfo(const std::string& text,
                       vendor::xol::memory::pasrmanager::V1_0::implementation::meminfo* info);
void line_read_zoneinfo(const std::string& text,
                        vendor::xol::memory::pasrmanager::V1_0::implementation::zone* zones);

}  // namespace pasr_fuzz
