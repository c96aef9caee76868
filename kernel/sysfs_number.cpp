/*
 * Wraps strtoull and strtol with the checks they leave to the caller: a digit must come first, and
 * the value must fit the target.
 */
#include "kernel/sysfs_number.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

const char* skip_blanks(const char* text) {
  while (*text != '\0' && isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

bool is_digit(char c, int base) {
  return base == 16 ? isxdigit(static_cast<unsigned char>(c)) != 0
                    : (c >= '0' && c <= '9');
}

}  // namespace

bool parse_unsigned(const char* text, int base, uint64_t max, uint64_t* out) {
  const char* start = skip_blanks(text);
  if (!is_digit(*start, base)) return false;  // also refuses a sign
  // The conversion sets errno on overflow but never clears it, so an old ERANGE would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long value = strtoull(start, &end, base);
  if (errno == ERANGE || end == start || value > max) return false;
  *out = value;
  return true;
}

bool parse_signed32(const char* text, int32_t* out) {
  const char* start = skip_blanks(text);
  // The digit test looks past one sign, so "-5" is accepted while "-" and "- 5" are refused.
  const char* digits = (*start == '-' || *start == '+') ? start + 1 : start;
  if (!is_digit(*digits, 10)) return false;
  errno = 0;
  char* end = nullptr;
  long value = strtol(start, &end, 10);
  // long may be wider than 32 bits, so 2147483648 can convert without ERANGE and is caught by the
  // range test.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
