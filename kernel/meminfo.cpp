#include "kernel/statistics.h"
#include "kernel/text_scan.h"
#include "state/logging.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

using text_scan::Bytes;
using text_scan::Marks;
using text_scan::splat;

// Keys in the order they rank: of the keys one line contains, the first
// here selects the line's field.
struct MeminfoKey {
  constexpr MeminfoKey(const char* k, uint64_t meminfo::*f)
      : key(k), length(text_scan::length_of(k)), field(f) {}
  const char* key;
  size_t length;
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
constexpr size_t kNoKey = sizeof(kMeminfoKeys) / sizeof(kMeminfoKeys[0]);

// Every key ends with one of "l:", "e:" and "):", which a meminfo text holds
// only a few times; the anchor of a key is its last two bytes.
constexpr bool is_anchor(char c0, char c1) { return c1 == ':' && (c0 == 'l' || c0 == 'e' || c0 == ')'); }

inline Marks mark_anchors(Bytes v0, Bytes v1) {
  return (v1 == splat(':')) & ((v0 == splat('l')) | (v0 == splat('e')) | (v0 == splat(')')));
}

constexpr bool every_key_anchored() {
  for (const MeminfoKey& k : kMeminfoKeys) {
    if (k.length < 2 || !is_anchor(k.key[k.length - 2], k.key[k.length - 1])) return false;
  }
  return true;
}
static_assert(every_key_anchored(), "a meminfo key the anchor scan cannot find");

}  // namespace

int32_t get_meminfo(meminfo* info) {
  char* text = reread_file(&meminfo_file);
  if (text == nullptr) {
    ALOGE("failed to get meminfo");
    return -1;
  }
  const char* const begin = text;
  const char* const end = text + strlen(text);
  text_scan::Lines lines(begin, end);
  size_t selected = kNoKey;  // the best key of the current line
  auto store = [&] {
    if (selected == kNoKey) return;
    info->*kMeminfoKeys[selected].field =
        parse_num_from_text(lines.begin(), static_cast<size_t>(lines.end() - lines.begin()));
    selected = kNoKey;
  };
  text_scan::for_each_anchor(begin, end, mark_anchors, [&](const char* anchor) {
    for (size_t k = 0; k < kNoKey; ++k) {
      const MeminfoKey& key = kMeminfoKeys[k];
      const size_t offset = key.length - 2;
      if (key.key[offset] != anchor[0] || static_cast<size_t>(anchor - begin) < offset) continue;
      const char* at = anchor - offset;
      if (!text_scan::same_bytes(at, key.key, key.length)) continue;
      if (lines.has_line() && at >= lines.end()) store();
      lines.reach(at);
      if (k < selected) selected = k;
    }
    return false;
  });
  store();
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
