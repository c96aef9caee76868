/*
 * Works out the expected value of a number text by adding up its digits one at a time, without the
 * C library's conversions. Both entry points skip white space, handle their own prefix or sign,
 * and leave the digits and the range check to one shared helper. Text after the digits is ignored,
 * so "12ab" in base 10 gives 12.
 */
#include "tests/fuzz/number_oracle.h"

#include <cctype>
#include <cstring>

namespace pasr_fuzz {

namespace {

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && isxdigit(static_cast<unsigned char>(c))) {
    return tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  }
  return -1;
}

size_t skip_space(const std::string& text, size_t at) {
  while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The value of the digit run at `at`, or nullopt when there is none or it
// exceeds max. Wider arithmetic, so no value wraps on the way.
std::optional<uint64_t> digit_run(const std::string& text, size_t at, int base, uint64_t max) {
  if (at >= text.size() || digit_value(text[at], base) < 0) return std::nullopt;
  unsigned __int128 value = 0;
  for (; at < text.size() && digit_value(text[at], base) >= 0; ++at) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(text[at], base));
    // Checked after each digit, so value stays small however long the run is: with max 255, "256"
    // stops at its third digit.
    if (value > max) return std::nullopt;
  }
  return static_cast<uint64_t>(value);
}

}  // namespace

std::optional<uint64_t> expected_unsigned(const std::string& text, int base, uint64_t max) {
  size_t at = skip_space(text, 0);
  // The prefix counts only when a hex digit follows: "0x1f" gives 31, but "0xg" gives the value of
  // its leading 0.
  const bool hex_prefix = base == 16 && at + 2 < text.size() && text[at] == '0' &&
                          (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                          digit_value(text[at + 2], 16) >= 0;
  if (hex_prefix) at += 2;
  return digit_run(text, at, base, max);
}

std::optional<int32_t> expected_signed32(const std::string& text) {
  size_t at = skip_space(text, 0);
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  // The negative side reaches one further, to -2147483648; the negation below is done in 64 bits
  // because +2147483648 does not fit an int32_t.
  const uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  const std::optional<uint64_t> magnitude = digit_run(text, at, 10, limit);
  if (!magnitude) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude)
                                       : static_cast<int64_t>(*magnitude));
}

std::string seen_by_sysfs_read(const std::string& file_contents) {
  const std::string head = file_contents.substr(0, 39);
  return std::string(head.c_str());
}

}  // namespace pasr_fuzz
