#pragma once
// An independent reading of the number that starts a sysfs text, to check
// the system's parsers against: white space skipped, then a run of digits
// (hex: after an optional 0x; signed: after an optional sign). nullopt when
// no digit starts the text or the number does not fit.

#include <cstdint>
#include <optional>
#include <string>

namespace pasr_fuzz {

std::optional<uint64_t> expected_unsigned(const std::string& text, int base, uint64_t max);
std::optional<int32_t> expected_signed32(const std::string& text);

// The text a reader with a 40-byte buffer sees of a file: at most 39 bytes,
// and only up to the first NUL.
std::string seen_by_sysfs_read(const std::string& file_contents);

}  // namespace pasr_fuzz
