#include "kernel/statistics.h"
#include "state/logging.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

// Keys in the order they are tested: the first one a line contains wins.
struct MeminfoKey {
  const char* key;
  uint64_t meminfo::*field;
};

constexpr MeminfoKey kMeminfoKeys[] = {
    {"MemTotal:", &meminfo::mem_total},
    {"MemFree:", &meminfo::mem_free},
    {"Active(file):", &meminfo::active_file},
    {"Inactive(file):", &meminfo::inactive_file},
    {"SReclaimable:", &meminfo::s_reclaimable},
    {"CmaTotal:", &meminfo::cma_total},
    {"CmaFree:", &meminfo::cma_free},
};

}  // namespace

int32_t get_meminfo(meminfo* info) {
  char* text = reread_file(&meminfo_file);
  if (text == nullptr) {
    ALOGE("failed to get meminfo");
    return -1;
  }
  char* cursor = nullptr;
  for (char* line = strtok_r(text, "\n", &cursor); line != nullptr;
       line = strtok_r(nullptr, "\n", &cursor)) {
    for (const MeminfoKey& key : kMeminfoKeys) {
      if (strstr(line, key.key) != nullptr) {
        info->*key.field = parse_num_from_string(line);
        break;
      }
    }
  }
  return 0;
}

int32_t pasr_get_ram_size(uint64_t* ram_size) {
  meminfo info = {};
  if (get_meminfo(&info) != 0) {
    ALOGD("Couldn't get meminfo");
    return -1;
  }
  *ram_size = info.mem_total >> 10;
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
