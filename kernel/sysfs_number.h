#pragma once
// Number conversions of sysfs texts. Leading white space is skipped and the
// digits run up to the first character that is not one (so a trailing newline
// is harmless); a text that does not begin with a digit, or a number that does
// not fit, is refused.

#include <cstdint>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

bool parse_unsigned(const char* text, int base, uint64_t max, uint64_t* out);
bool parse_signed32(const char* text, int32_t* out);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
