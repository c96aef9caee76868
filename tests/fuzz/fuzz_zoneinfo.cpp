// The input is the whole text of /proc/zoneinfo; get_zoneinfo reads it.
// Invariants: it succeeds, a zone whose name appears nowhere and a counter
// whose key appears nowhere stay untouched, and a second read gives the same
// values (the reader reuses its buffer).

#include "kernel/statistics.h"
#include "tests/fuzz/fuzz_process.h"
#include "tests/fuzz/line_readers.h"
#include "tests/fuzz/temp_root.h"

#include <cstring>
#include <string>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using pasr_fuzz::require;

namespace {

impl::zone untouched_zones() {
  impl::zone zones;
  memset(&zones, 0xa5, sizeof(zones));
  return zones;
}

bool absent(const std::string& text, const char* word) { return text.find(word) == std::string::npos; }

void require_key_untouched(const std::string& visible, const impl::zone_stats& got) {
  const impl::zone_stats ref = untouched_zones().normal;
  for (const auto& [key, field] : pasr_fuzz::kZoneKeys) {
    if (absent(visible, key)) require(got.*field == ref.*field);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pasr_fuzz::InputScope scope;
  const std::string text(reinterpret_cast<const char*>(data), size);
  pasr_fuzz::installed_root().file("/proc/zoneinfo", text);
  const std::string visible(text.c_str());  // the reader stops at a NUL

  const impl::zone untouched = untouched_zones();
  impl::zone first = untouched;
  require(impl::get_zoneinfo(&first) == 0);
  if (absent(visible, "Normal")) {
    require(memcmp(&first.normal, &untouched.normal, sizeof(first.normal)) == 0);
  }
  if (absent(visible, "Movable")) {
    require(memcmp(&first.movable, &untouched.movable, sizeof(first.movable)) == 0);
  }
  require_key_untouched(visible, first.normal);
  require_key_untouched(visible, first.movable);

  impl::zone second = untouched;
  require(impl::get_zoneinfo(&second) == 0);
  require(memcmp(&first, &second, sizeof(first)) == 0);
  return 0;
}
