#include "report/segment_report.h"

#include "kernel/statistics.h"
#include "state/logging.h"
#include "state/published_state.h"

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>

#include <cstring>
#include <memory>
#include <new>
#include <shared_mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::android::hardware::mapMemory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;

int32_t segment_figure(const pasr_ddr_segment& segment, uint64_t* failed_block) {
  // Summed in 64 bits: a segment can hold 2 GB or more, which a 32-bit total
  // would wrap into a wrong or negative figure.
  int64_t total = 0;
  const uint64_t end = segment.start_idx + segment.num_memblks;
  for (uint64_t block = segment.start_idx; block < end; ++block) {
    const int32_t bytes = pasr_get_block_allocated_bytes(block);
    if (bytes < 0) {
      *failed_block = block;
      return -1;
    }
    total += bytes;
  }
  return total > 0 ? static_cast<int32_t>(total / 1048576) : 0;
}

int32_t segment_allocated_mb(uint32_t segment) {
  std::shared_lock<std::shared_mutex> record(record_lock());
  const pasr_manager* manager = g_pasr_manager;
  if (manager == nullptr) return -1;
  if (static_cast<uint64_t>(segment) >= manager->num_ddr_segments) {
    ALOGE("Segment number %u provided invalid!", segment);
    return -1;
  }
  uint64_t failed_block = 0;
  const int32_t figure = segment_figure(manager->ddr_segments[segment], &failed_block);
  if (figure < 0) {
    ALOGE("Failed to get allocated mem for blk %llu", static_cast<unsigned long long>(failed_block));
  }
  return figure;
}

SegmentReport collect_segment_report(const sp<IAllocator>& allocator) {
  SegmentReport report;
  std::shared_lock<std::shared_mutex> record(record_lock());
  const pasr_manager* manager = g_pasr_manager;
  if (manager == nullptr) return report;

  const uint64_t segments = manager->num_ddr_segments;
  std::unique_ptr<int32_t[]> figures(new (std::nothrow) int32_t[segments]());
  if (!figures) {
    ALOGE("buf alloc failed for getSegmentAllocatedMemAll!");
    return report;
  }
  if (allocator == nullptr) {
    ALOGE("Could not get IAllocator service.");
    return report;
  }

  uint64_t count = 0;
  for (uint64_t k = 0; k < segments; ++k) {
    uint64_t failed_block = 0;
    figures[k] = segment_figure(manager->ddr_segments[k], &failed_block);
    ++count;
  }

  const uint64_t size = segments * sizeof(int32_t);
  Return<void> allocated = allocator->allocate(size, [&](bool success, const hidl_memory& granted) {
    if (!success) {
      count = 0;
      ALOGE("ashmem allocate failed!!");
      return;
    }
    report.region = granted;
    sp<IMemory> memory = mapMemory(report.region);
    if (memory == nullptr) {
      count = 0;
      ALOGE("%s: Could not map HIDL memory to IMemory", "operator()");
      return;
    }
    void* data = memory->getPointer();
    if (data == nullptr) {
      count = 0;
      ALOGE("%s: Could not get pointer to memory", "operator()");
      return;
    }
    ALOGI("memory->getSize(): %i bytes", static_cast<int>(static_cast<uint64_t>(memory->getSize())));
    memory->update();
    memcpy(data, figures.get(), size);
    memory->commit();
  });
  // The allocator lives in another process: its call can fail in transport
  // (a dead allocator, a broken binder). Left unchecked, that failed result
  // would abort the whole service when it goes out of scope. The handler
  // then never ran, or its region cannot be trusted: deliver nothing.
  if (!allocated.isOk()) {
    count = 0;
    report.region = hidl_memory();
  }
  report.count = static_cast<uint32_t>(count);
  return report;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
