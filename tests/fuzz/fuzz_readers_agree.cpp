// The input is one text, given to both statistics readers as /proc/meminfo
// and as /proc/zoneinfo. Invariant: each reader fills its record exactly as
// the line-by-line reference reader does from the same text (fields never
// stored keep the caller's bytes in both).

#include "kernel/statistics.h"
#include "tests/fuzz/fuzz_process.h"
#include "tests/fuzz/line_readers.h"
#include "tests/fuzz/temp_root.h"

#include <cstring>
#include <string>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using pasr_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pasr_fuzz::InputScope scope;
  const std::string text(reinterpret_cast<const char*>(data), size);
  pasr_fuzz::installed_root().file("/proc/meminfo", text);
  pasr_fuzz::installed_root().file("/proc/zoneinfo", text);

  impl::meminfo info;
  impl::meminfo want_info;
  memset(&info, 0xa5, sizeof(info));
  memset(&want_info, 0xa5, sizeof(want_info));
  require(impl::get_meminfo(&info) == 0);
  pasr_fuzz::line_read_meminfo(text, &want_info);
  require(memcmp(&info, &want_info, sizeof(info)) == 0);

  impl::zone zones;
  impl::zone want_zones;
  memset(&zones, 0xa5, sizeof(zones));
  memset(&want_zones, 0xa5, sizeof(want_zones));
  require(impl::get_zoneinfo(&zones) == 0);
  pasr_fuzz::line_read_zoneinfo(text, &want_zones);
  require(memcmp(&zones, &want_zones, sizeof(zones)) == 0);
  return 0;
}
