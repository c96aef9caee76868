/*
 * Turns the text of /proc/meminfo and /proc/zoneinfo into numbers, one line at a time, for tests
 * to compare.
 */
#include "tests/sim/file_io.h"

#include <sstream>

namespace pasr_test {

int64_t meminfo_kb(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The colon is part of the comparison, so that a key does not match a longer one that begins
    // with it.
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

ZoneValues parse_zoneinfo(const std::string& text) {
  ZoneValues zones;
  std::istringstream lines(text);
  std::string zone;
  bool in_zone_counters = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Node 0, zone ", 0) == 0) {
      zone = line.substr(13);
      zone.erase(0, zone.find_first_not_of(' '));
      in_zone_counters = false;
      continue;
    }
    if (line.rfind("  pages free", 0) == 0) {
      in_zone_counters = true;
      zones[zone]["free"] = std::stoll(line.substr(12));
      continue;
    }
    if (line == "  pagesets") in_zone_counters = false;
    // start_pfn comes after the "pagesets" line, which ends the zone's counters, so it is read
    // before the skip below.
    if (line.rfind("  start_pfn:", 0) == 0) zones[zone]["start_pfn"] = std::stoll(line.substr(12));
    if (!in_zone_counters) continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (!key.empty() && key.back() == ':') key.pop_back();
    // Starting at the first digit passes over the bracket of "protection: (0, 0)" and takes its
    // first value.
    const size_t digit = line.find_first_of("0123456789");
    if (digit != std::string::npos) zones[zone][key] = std::stoll(line.substr(digit));
  }
  return zones;
}

}  // namespace pasr_test
