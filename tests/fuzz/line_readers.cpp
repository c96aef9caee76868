/*
 * Walks a private copy of the text line by line and stores a line's number in the field of the
 * first key it matches. The meminfo walk treats each line alone, while the zoneinfo walk carries a
 * current zone that header lines switch and counter lines write through. A field that no line
 * matches is not written.
 */
#include "tests/fuzz/line_readers.h"

#include <pasrutils.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace pasr_fuzz {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

std::vector<char> writable(const std::string& text) {
  // strtok_r writes into its text, so it needs this copy, which ends with the first NUL.
  std::vector<char> copy(text.c_str(), text.c_str() + strlen(text.c_str()) + 1);
  return copy;
}

bool is_name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool contains_key(const char* line, const char* key) {
  const size_t length = strlen(key);
  // A key ending in a name character must end the name in the line too: nr_free_pages does not
  // match nr_free_pages_x. A key such as "min " carries its own end.
  if (!is_name_char(key[length - 1])) return strstr(line, key) != nullptr;
  for (const char* at = strstr(line, key); at != nullptr; at = strstr(at + 1, key)) {
    if (!is_name_char(at[length])) return true;
  }
  return false;
}

void store_keyed_line(char* line, impl::zone_stats* target) {
  for (const ZoneKey& key : kZoneKeys) {
    if (contains_key(line, key.key)) {
      target->*key.field = parse_num_from_string(line);
      return;
    }
  }
}

}  // namespace

void line_read_meminfo(const std::string& text, impl::meminfo* info) {
  std::vector<char> copy = writable(text);
  char* cursor = nullptr;
  for (char* line = strtok_r(copy.data(), "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    for (const MeminfoKey& key : kMeminfoKeys) {
      // The match is case-sensitive, so "Active(file):" is not found inside "Inactive(file):".
      if (strstr(line, key.key) != nullptr) {
        info->*key.field = parse_num_from_string(line);
        break;
      }
    }
  }
}

void line_read_zoneinfo(const std::string& text, impl::zone* zones) {
  std::vector<char> copy = writable(text);
  char* cursor = nullptr;
  impl::zone_stats* target = nullptr;
  for (char* line = strtok_r(copy.data(), "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    if (strstr(line, "Normal") != nullptr) {
      target = &zones->normal;
    } else if (strstr(line, "Movable") != nullptr) {
      target = &zones->movable;
    } else {
      continue;
    }
    // Drops the next non-empty line unread, even if it is another zone header.
    strtok_r(nullptr, "\n", &cursor);
    break;
  }
  if (target == nullptr) return;

  for (char* line = strtok_r(nullptr, "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    if (strstr(line, " zone ") != nullptr) {
      if (strstr(line, "Movable") != nullptr) {
        target = &zones->movable;
      } else if (strstr(line, "Normal") != nullptr) {
        target = &zones->normal;
      } else {
        // Counters of any other zone are skipped until a known header returns.
        target = nullptr;
      }
      continue;
    }
    if (target != nullptr) store_keyed_line(line, target);
  }
}

}  // namespace pasr_fuzz
