#include "hotplug/block_hotplug.h"

#include "hotplug/free_memory_report.h"
#include "hotplug/write_alarm.h"
#include "kernel/statistics.h"
#include "state/logging.h"

#include <pasrutils.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

// "/sys/devices/system/memory/memoryN/ATTRIBUTE".
void format_block_path(char (&path)[100], unsigned long long index, const char* attribute) {
  snprintf(path, sizeof(path), "/sys/devices/system/memory/memory%llu/%s", index, attribute);
}

// Reads one of the block's files afresh; false when it cannot be read.
bool read_block_file(unsigned long long index, const char* attribute, char (&text)[40]) {
  char path[100] = {0};
  format_block_path(path, index, attribute);
  memset(text, 0, sizeof(text));
  return sysfs_read(path, text, sizeof(text)) >= 0;
}

bool reread_state(unsigned long long index, char (&text)[40]) { return read_block_file(index, "state", text); }
bool read_zones(unsigned long long index, char (&text)[40]) { return read_block_file(index, "valid_zones", text); }

// Formats the state path the write will use and reads the file once; the
// text is not examined. The read's result, negative on failure.
int read_state_before_write(unsigned long long index, char (&path)[100], char (&text)[40]) {
  format_block_path(path, index, "state");
  return sysfs_read(path, text, sizeof(text));
}

// True when the text's first word is Movable.
bool zones_start_with_movable(const char* text) {
  return strncmp(text, "Movable", 7) == 0 && (text[7] == '\0' || isspace(static_cast<unsigned char>(text[7])));
}

bool zones_list_movable(const char* text) {
  for (const char* word = text; *word != '\0';) {
    while (isspace(static_cast<unsigned char>(*word))) ++word;
    if (zones_start_with_movable(word)) return true;
    while (*word != '\0' && !isspace(static_cast<unsigned char>(*word))) ++word;
  }
  return false;
}

// A plain "online" puts a block in the first zone valid_zones lists; where
// Movable is listed but not first, the block is asked into Movable instead,
// or its memory could never go offline again.
bool online_needs_movable_word(unsigned long long index) {
  char zones[40];
  return read_zones(index, zones) && !zones_start_with_movable(zones) && zones_list_movable(zones);
}

// An online block's valid_zones names the zone it is in.
void report_zone_outside_movable(unsigned long long index) {
  char zones[40];
  if (!read_zones(index, zones) || zones_start_with_movable(zones)) return;
  std::string shown;
  for (const char* c = zones; *c != '\0' && *c != '\n'; ++c) {
    shown += isprint(static_cast<unsigned char>(*c)) ? *c : '?';
  }
  ALOGE("Memblock %llu came back online outside Movable: valid_zones reads \"%s\"", index, shown.c_str());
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
  const bool written = online_needs_movable_word(index) ? sysfs_write(path, "online_movable", 15) >= 1
                                                        : sysfs_write(path, "online", 7) >= 1;
  const bool confirmed = reread_state(index, text) && strstr(text, "online") != nullptr;
  if (!confirmed) return 1;
  if (written) {
    ALOGD("Onlined block: %llu", index);
  } else {
    ALOGD("Memblock %llu is already in Online state", index);
  }
  report_zone_outside_movable(index);
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
