#include "hotplug/block_hotplug.h"

#include "hotplug/free_memory_report.h"
#include "hotplug/write_alarm.h"
#include "kernel/statistics.h"
#include "state/logging.h"

#include <pasrutils.h>

#include <cstdio>
#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

void format_state_path(char (&path)[100], unsigned long long index) {
  snprintf(path, sizeof(path), "/sys/devices/system/memory/memory%llu/state", index);
}

// Reads the state file afresh; false when it cannot be read.
bool reread_state(unsigned long long index, char (&text)[40]) {
  char path[100] = {0};
  format_state_path(path, index);
  memset(text, 0, sizeof(text));
  return sysfs_read(path, text, sizeof(text)) >= 0;
}

// Formats the state path the write will use and reads the file once; the
// text is not examined. The read's result, negative on failure.
int read_state_before_write(unsigned long long index, char (&path)[100], char (&text)[40]) {
  format_state_path(path, index);
  return sysfs_read(path, text, sizeof(text));
}

}  // namespace

int32_t pasr_offline_block(uint64_t memblock_index) {
  const unsigned long long index = memblock_index;
  char path[100] = {0};
  char text[40] = {0};
  const int first_read = read_state_before_write(index, path, text);
  if (first_read < 0) return first_read;

  // -1 widened and shifted unsigned shows as 2^54 - 1: an unreadable file.
  const int64_t allocated = pasr_get_block_allocated_bytes(memblock_index);
  ALOGD("Memblock %llu allocated bytes: %llu KB", index,
        static_cast<unsigned long long>(allocated) >> 10);
  log_free_memory();

  WriteAlarm alarm(kOfflineWriteAlarmSeconds);
  const bool written = sysfs_write(path, "offline", 8) >= 1;
  const bool confirmed = reread_state(index, text) && strstr(text, "online") == nullptr &&
                         strstr(text, "offline") != nullptr;
  // Cancelled before anything is logged, so that the handler's own line can
  // never interrupt this thread inside the log.
  alarm.cancel();
  if (!confirmed) return 1;
  if (written) {
    ALOGD("Offlined memblock: %llu", index);
  } else {
    ALOGD("Memblock %llu is already in Offline state", index);
  }
  return 0;
}

int32_t pasr_online_block(uint64_t memblock_index) {
  const unsigned long long index = memblock_index;
  char path[100] = {0};
  char text[40] = {0};
  const int first_read = read_state_before_write(index, path, text);
  if (first_read < 0) return first_read;

  log_free_memory();
  const bool written = sysfs_write(path, "online", 7) >= 1;
  const bool confirmed = reread_state(index, text) && strstr(text, "online") != nullptr;
  if (!confirmed) return 1;
  if (written) {
    ALOGD("Onlined block: %llu", index);
  } else {
    ALOGD("Memblock %llu is already in Online state", index);
  }
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
