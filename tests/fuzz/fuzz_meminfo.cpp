// The input is the whole text of /proc/meminfo; get_meminfo and
// pasr_get_ram_size read it. Invariants: both succeed, a key that appears
// nowhere leaves its field untouched, a second read gives the same values
// (the reader reuses its buffer), and the RAM size is MemTotal in MB.

#include "kernel/statistics.h"
#include "tests/fuzz/fuzz_process.h"
#include "tests/fuzz/temp_root.h"

#include <cstring>
#include <string>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using pasr_fuzz::require;

namespace {

constexpr uint64_t kUntouched = 0xa5a5a5a5a5a5a5a5ULL;

impl::meminfo untouched_meminfo() {
  impl::meminfo info;
  memset(&info, 0xa5, sizeof(info));
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pasr_fuzz::InputScope scope;
  const std::string text(reinterpret_cast<const char*>(data), size);
  pasr_fuzz::installed_root().file("/proc/meminfo", text);
  const std::string visible(text.c_str());  // the reader stops at a NUL

  impl::meminfo first = untouched_meminfo();
  require(impl::get_meminfo(&first) == 0);
  const std::pair<const char*, uint64_t> fields[] = {
      {"MemTotal:", first.mem_total},         {"MemFree:", first.mem_free},
      {"Active(file):", first.active_file},   {"Inactive(file):", first.inactive_file},
      {"SReclaimable:", first.s_reclaimable}, {"CmaTotal:", first.cma_total},
      {"CmaFree:", first.cma_free},
  };
  for (const auto& [key, value] : fields) {
    if (visible.find(key) == std::string::npos) require(value == kUntouched);
  }

  impl::meminfo second = untouched_meminfo();
  require(impl::get_meminfo(&second) == 0);
  require(memcmp(&first, &second, sizeof(first)) == 0);

  uint64_t ram = kUntouched;
  require(impl::pasr_get_ram_size(&ram) == 0);
  const uint64_t mem_total = visible.find("MemTotal:") == std::string::npos ? 0 : first.mem_total;
  require(ram == mem_total >> 10);
  return 0;
}
