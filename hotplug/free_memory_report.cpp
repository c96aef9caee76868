#include "hotplug/free_memory_report.h"

#include "kernel/statistics.h"
#include "state/logging.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

unsigned long long pages_to_kb(unsigned long long pages) { return pages * 4096 / 1024; }

void log_free_memory() {
  meminfo info = {};
  zone zones = {};
  if (get_meminfo(&info) != 0) {
    ALOGE("Couldn't get meminfo");
    return;
  }
  if (get_zoneinfo(&zones) != 0) {
    ALOGE("Couldn't get zoneinfo");
    return;
  }
  ALOGD("MemFree Total: %llu KB (Normal: %llu KB, Movable: %llu KB)",
        static_cast<unsigned long long>(info.mem_free), pages_to_kb(zones.normal.nr_free_pages),
        pages_to_kb(zones.movable.nr_free_pages));
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
