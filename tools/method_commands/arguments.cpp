/*
 * Turns the text of one command argument into a 32-bit value. Decimal text is tried first and,
 * where names are allowed, a lookup by argument kind comes second. The same name tables feed the
 * error text, so what is accepted and what is advertised stay in step.
 */
#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace pasrctl {

namespace {

// Returns a reference to a static table, so it stays valid after the call. kNumber gets the empty
// table, which makes every name lookup for it fail.
const std::map<std::string, uint32_t>& names(ArgKind kind) {
  static const std::map<std::string, uint32_t> kSources = {
      {"PSI_SERVICE", 0}, {"POWER_SERVICE", 1}, {"PERF_SERVICE", 2}, {"PASR_HAL", 3}};
  static const std::map<std::string, uint32_t> kPriorities = {
      {"NONE", 0}, {"LOW", 1}, {"CRITICAL", 2}, {"LOW_ACTIVE", 3}};
  static const std::map<std::string, uint32_t> kModes = {{"ONLINE", 0}, {"OFFLINE", 1}};
  static const std::map<std::string, uint32_t> kNone;
  switch (kind) {
    case ArgKind::kSource: return kSources;
    case ArgKind::kPriority: return kPriorities;
    case ArgKind::kMode: return kModes;
    case ArgKind::kNumber: break;
  }
  return kNone;
}

std::optional<uint32_t> parse_decimal(const std::string& text) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit parse below. Longer text
  // is refused even when the extra digits are leading zeros.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    // Checked by hand because strtoull would also take leading blanks and a sign, so "-1" and "+5"
    // stop here.
    if (c < '0' || c > '9') return std::nullopt;
  }
  const unsigned long long value = strtoull(text.c_str(), nullptr, 10);
  // Ten digits can still be too many: 4294967296 passes the length check and is refused here.
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<uint32_t> parse_argument(const std::string& text, ArgKind kind, bool names_allowed) {
  // A decimal is not checked against the kind's table, so "7" is accepted for a mode and passed on
  // as 7.
  if (std::optional<uint32_t> number = parse_decimal(text)) return number;
  if (!names_allowed) return std::nullopt;
  const auto& table = names(kind);
  auto it = table.find(text);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string describe(ArgKind kind, bool names_allowed) {
  std::string text = "a decimal from 0 to 4294967295";
  if (!names_allowed || kind == ArgKind::kNumber) return text;
  text += " or one of";
  // The map iterates in name order, not value order: kMode gives "or one of OFFLINE ONLINE".
  for (const auto& [name, value] : names(kind)) text += " " + name;
  return text;
}

}  // namespace pasrctl
