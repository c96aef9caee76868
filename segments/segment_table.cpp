/*
 * Builds the manager's segment table from the driver's files. pasr_initialize_segment_info reads a
 * flag and picks one of two builders: one cuts the block range into equal segments, the other
 * reads each segment's start and length. Both then allocate a state byte per block and fill it
 * from the block's state file. A failed build returns -1 and leaves what it made in the manager,
 * where free_pasrmanager can release it.
 */
#include "segments/segment_table.h"

#include "kernel/geometry.h"
#include "kernel/sysfs_number.h"
#include "state/logging.h"

#include <pasrutils.h>
#include <sysroot/sysroot.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

constexpr const char kDifferingFlagPath[] = "/sys/kernel/mem-offline/differing_seg_sizes";
constexpr const char kSegInfoDir[] = "/sys/kernel/mem-offline/seg_info";
constexpr const char kNumSegmentPath[] = "/sys/kernel/mem-offline/num_segment";

// The driver's texts are numbers; a text that is not, or a number that does
// not fit its field, stops the build rather than wrapping.
void log_bad_number(const char* path, const char* text) {
  char shown[40] = {0};
  snprintf(shown, sizeof(shown), "%s", text);
  // Cuts the text at its first line break. Without one, strcspn returns the length and the write
  // only repeats the terminator.
  shown[strcspn(shown, "\n")] = '\0';
  ALOGE("Invalid number in %s: '%s'", path, shown);
}

// Reads an unsigned decimal of at most max from a driver file.
// A file that cannot be read fails silently; its caller reports the build.
bool read_unsigned_file(const char* path, uint64_t max, uint64_t* out) {
  char buf[40] = {0};
  if (sysfs_read(path, buf, sizeof(buf)) < 0) return false;
  // The limit is checked here, so callers can narrow the result to a field of that size without
  // losing bits.
  if (!parse_unsigned(buf, 10, max, out)) {
    log_bad_number(path, buf);
    return false;
  }
  return true;
}

std::unique_ptr<pasr_ddr_segment[]> allocate_table(uint64_t count) {
  // The trailing parentheses zero every entry. A count of 0 still gives a non-null table, so null
  // means only a failed allocation.
  std::unique_ptr<pasr_ddr_segment[]> table(new (std::nothrow) pasr_ddr_segment[count]());
  if (!table) ALOGE("pasr_manager->ddr_segments alloc failed.");
  return table;
}

bool allocate_block_states(pasr_ddr_segment* segment) {
  // num_memblks gives the array its size, so it has to be set before this call.
  segment->memblocks_state.reset(new (std::nothrow) uint8_t[segment->num_memblks]());
  if (!segment->memblocks_state) {
    ALOGE("ddr_segments->memblocks_state alloc failed.");
    return false;
  }
  return true;
}

}  // namespace

// Needs start_idx, num_memblks and the allocated state bytes. With start_idx 32 and 4 blocks it
// reads memory32 to memory35 into bytes 0 to 3. One online block makes the whole segment online; a
// segment of 0 blocks comes out offline.
int32_t initialize_segment_blocks(pasr_ddr_segment* segment) {
  bool failed = false;
  bool all_offline = true;
  const uint64_t end = segment->start_idx + segment->num_memblks;
  for (uint64_t block = segment->start_idx; block < end; ++block) {
    uint8_t& byte = segment->memblocks_state[block - segment->start_idx];
    char path[100];
    char buf[40] = {0};
    snprintf(path, sizeof(path), "/sys/devices/system/memory/memory%llu/state",
             static_cast<unsigned long long>(block));
    // The text is searched, not compared, so a trailing line break does no harm. Neither "online"
    // nor "offline" contains the other, so the order of the two tests does not matter.
    if (sysfs_read(path, buf, sizeof(buf)) < 0) {
      byte = PASR_STATE_UNKNOWN;
      failed = true;
    } else if (strstr(buf, "online") != nullptr) {
      byte = PASR_STATE_ONLINE;
      all_offline = false;
    } else if (strstr(buf, "offline") != nullptr) {
      byte = PASR_STATE_OFFLINE;
    } else {
      byte = PASR_STATE_UNKNOWN;
      failed = true;
    }
    // The first bad block ends the walk: later bytes keep their earlier value, and the segment's
    // state is not set.
    if (failed) break;
  }
  if (failed) {
    ALOGE("Failed to initialize state of segment %llu memblock start_idx %llu. Exiting..",
          static_cast<unsigned long long>(segment->segment_idx),
          static_cast<unsigned long long>(segment->start_idx));
    return -1;
  }
  segment->state = all_offline ? PASR_STATE_OFFLINE : PASR_STATE_ONLINE;
  return 0;
}

// Needs memblock_size (nonzero, as it divides), ddr_segment_size and both block indexes set in the
// manager beforehand.
int32_t initialize_equal_sizes_segments(pasr_manager* manager) {
  // A segment of more blocks than a 16-bit count holds would be cut into a
  // wrong block count, or into 0, which the build divides by.
  const uint64_t quotient = manager->ddr_segment_size / manager->memblock_size;
  // 65535 is the largest count that passes; 65536 would be cut to 0 and 65537 to 1.
  if (quotient > UINT16_MAX) {
    ALOGE("Memblocks per segment %llu does not fit in 16 bits. PASR is unusable.",
          static_cast<unsigned long long>(quotient));
    return -1;
  }
  const uint16_t per_segment = memblocks_per_segment(*manager);
  // Both indexes are inclusive, hence the 1: blocks 32 to 63 are 32 blocks.
  const uint64_t blocks = manager->memblock_end_idx - manager->memblock_start_idx + 1;
  // Rounded down: with 8 blocks per segment, 32 blocks make 4 segments, and so do 35, the last 3
  // then belonging to none.
  manager->num_ddr_segments = blocks / per_segment;
  manager->ddr_segments = allocate_table(manager->num_ddr_segments);
  if (!manager->ddr_segments) return -1;
  // Too few blocks for one segment is not an error: the table is empty and the build succeeds.
  if (blocks < per_segment) return 0;

  for (uint64_t k = 0; k < manager->num_ddr_segments; ++k) {
    pasr_ddr_segment& segment = manager->ddr_segments[k];
    segment.segment_idx = k;
    // With first block 32 and 8 blocks per segment, segment 2 starts at block 48.
    segment.start_idx = manager->memblock_start_idx + k * per_segment;
    segment.num_memblks = per_segment;
    if (!allocate_block_states(&segment)) return -1;
    if (initialize_segment_blocks(&segment) != 0) return -1;
  }
  return 0;
}

int32_t initialize_differing_sizes_segments(pasr_manager* manager) {
  if (!check_dir_exists(kSegInfoDir)) {
    ALOGI("Segment information path doesn't exit");
    return -1;
  }
  uint64_t count = 0;
  if (!read_unsigned_file(kNumSegmentPath, UINT32_MAX, &count)) return -1;

  manager->ddr_segments = allocate_table(count);
  if (!manager->ddr_segments) return -1;
  // Set only once the table exists, so a failed allocation leaves the manager's count as it was.
  manager->num_ddr_segments = count;

  for (uint64_t i = 0; i < count; ++i) {
    char path[100];
    uint64_t start = 0;
    uint64_t num_memblks = 0;
    snprintf(path, sizeof(path), "/sys/kernel/mem-offline/seg_info/segment%llu/memblk_start",
             static_cast<unsigned long long>(i));
    if (!read_unsigned_file(path, kMaxMemblockIndex, &start)) return -1;
    snprintf(path, sizeof(path), "/sys/kernel/mem-offline/seg_info/segment%llu/num_memblks",
             static_cast<unsigned long long>(i));
    // The limit matches the 16-bit field, so the cast below keeps the value.
    if (!read_unsigned_file(path, UINT16_MAX, &num_memblks)) return -1;

    pasr_ddr_segment& segment = manager->ddr_segments[i];
    segment.segment_idx = i;
    segment.start_idx = start;
    segment.num_memblks = static_cast<uint16_t>(num_memblks);
    if (!allocate_block_states(&segment)) return -1;
    if (initialize_segment_blocks(&segment) != 0) return -1;
  }
  return 0;
}

int32_t pasr_initialize_segment_info(pasr_manager* manager) {
  // Only a missing flag file means equal sizes. One that exists but cannot be read or parsed fails
  // the build, as a guess could lay the segments out wrongly.
  if (sysroot_access(kDifferingFlagPath, F_OK) != 0) {
    ALOGI("Differing segment sizes path doesn't exit. Assuming equal sizes segments.");
    return initialize_equal_sizes_segments(manager);
  }
  char buf[40] = {0};
  if (sysfs_read(kDifferingFlagPath, buf, sizeof(buf)) < 0) return -1;
  int32_t flag = 0;
  if (!parse_signed32(buf, &flag)) {
    log_bad_number(kDifferingFlagPath, buf);
    return -1;
  }
  // Stored for the whole process and only after a good parse; a missing file leaves the earlier
  // value. Any nonzero flag, even a negative one, selects differing sizes.
  differing_seg_sizes = flag;
  if (differing_seg_sizes == 0) {
    ALOGI("System has equal segment sizes DDR.");
    return initialize_equal_sizes_segments(manager);
  }
  ALOGI("System has differing segment sizes DDR.");
  return initialize_differing_sizes_segments(manager);
}

// Logs one character per segment, not per block: four segments with the third offline give "1101".
// It takes no lock, so the caller has to keep the manager from being freed meanwhile.
void show_memblock_states() {
  const pasr_manager* manager = g_pasr_manager;
  if (manager == nullptr) return;
  // The extra character stays zero and ends the string.
  std::unique_ptr<char[]> text(new (std::nothrow) char[manager->num_ddr_segments + 1]());
  if (!text) {
    ALOGE("buf alloc failed for show_memblock_states!");
    return;
  }
  for (uint64_t k = 0; k < manager->num_ddr_segments; ++k) {
    switch (manager->ddr_segments[k].state) {
      case PASR_STATE_ONLINE: text[k] = '1'; break;
      case PASR_STATE_OFFLINE: text[k] = '0'; break;
      default: text[k] = 'X'; break;
    }
  }
  ALOGD("memblock states: %s", text.get());
}

// Accepts null and a manager whose build stopped halfway. It does not touch g_pasr_manager, so
// that pointer must no longer be in use for this manager when it is called.
void free_pasrmanager(pasr_manager* manager) {
  if (manager == nullptr) return;
  if (manager->ddr_segments) {
    for (uint64_t k = 0; k < manager->num_ddr_segments; ++k) {
      manager->ddr_segments[k].memblocks_state.reset();
    }
    manager->ddr_segments.reset();
  }
  delete manager;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
