#include "kernel/statistics.h"
#include "state/logging.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <cctype>
#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// /proc/zoneinfo, as far as it is read here:
//
//   Node 0, zone      DMA            <- a header: contains " zone "
//     pages free     3973
//           min      8
//           low      10
//           high     12
//           ...
//           protection: (0, 2991, 7902, 7902, 7902)
//         nr_free_pages 3973
//         nr_file_pages 0 ...
//   Node 0, zone   Normal
//     ...
//
// A first pass skips everything up to the first line that names Normal or
// Movable, which chooses the zone, and drops the line after it. From then on a
// header chooses the zone its lines go to, and keyed lines are stored in it.
// The lines of a zone that is neither Normal nor Movable (DMA32 after a
// Normal, Device after Movable) are kept out: storing them would overwrite
// the counters of the zone listed before.

namespace {

struct ZoneKey {
  const char* key;
  uint64_t zone_stats::*field;
};

constexpr ZoneKey kZoneKeys[] = {
    {"nr_free_pages", &zone_stats::nr_free_pages},
    {"nr_file_pages", &zone_stats::nr_file_pages},
    {"nr_kernel_misc_reclaimable", &zone_stats::nr_kernel_misc_reclaimable},
    {"nr_slab_reclaimable", &zone_stats::nr_slab_reclaimable},
    {"min ", &zone_stats::min},
    {"low ", &zone_stats::low},
    {"high ", &zone_stats::high},
    {"protection", &zone_stats::protection},
};

// A key counts only as a whole name: newer kernels print counters that
// extend one (nr_free_pages_blocks after nr_free_pages), and taking those would
// overwrite the counter with another one's value.
bool is_name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool contains_key(const char* line, const char* key) {
  const size_t length = strlen(key);
  if (!is_name_char(key[length - 1])) return strstr(line, key) != nullptr;  // "min " ends itself
  for (const char* at = strstr(line, key); at != nullptr; at = strstr(at + 1, key)) {
    if (!is_name_char(at[length])) return true;
  }
  return false;
}

void store_keyed_line(char* line, zone_stats* target) {
  for (const ZoneKey& key : kZoneKeys) {
    if (contains_key(line, key.key)) {
      target->*key.field = parse_num_from_string(line);
      return;
    }
  }
}

}  // namespace

int32_t get_zoneinfo(zone* zones) {
  char* text = reread_file(&zoneinfo_file);
  if (text == nullptr) {
    ALOGE("failed to get zoneinfo");
    return -1;
  }
  char* cursor = nullptr;
  zone_stats* target = nullptr;
  for (char* line = strtok_r(text, "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    if (strstr(line, "Normal") != nullptr) {
      target = &zones->normal;
    } else if (strstr(line, "Movable") != nullptr) {
      target = &zones->movable;
    } else {
      continue;
    }
    strtok_r(nullptr, "\n", &cursor);  // the line after the first zone line is not read
    break;
  }
  if (target == nullptr) return 0;

  for (char* line = strtok_r(nullptr, "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    if (strstr(line, " zone ") != nullptr) {
      if (strstr(line, "Movable") != nullptr) {
        target = &zones->movable;
      } else if (strstr(line, "Normal") != nullptr) {
        target = &zones->normal;
      } else {
        target = nullptr;
      }
      continue;
    }
    if (target != nullptr) store_keyed_line(line, target);
  }
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
