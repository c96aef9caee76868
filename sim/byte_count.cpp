/*
 * Turns a decimal count with an optional K, M or G suffix into bytes, refusing what does not fit
 * 64 bits.
 */
#include "sim/byte_count.h"

namespace pasr_sim {

std::optional<uint64_t> parse_byte_count(std::string_view text) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    // Leaves room for any next digit, so the largest count accepted is 18446744073709551609.
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  const std::string_view suffix = text.substr(digits);
  int shift = 0;
  if (suffix == "K") shift = 10;
  else if (suffix == "M") shift = 20;
  else if (suffix == "G") shift = 30;
  else if (!suffix.empty()) return std::nullopt;
  // 17179869183G still fits; 17179869184G would shift bits out.
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace pasr_sim
