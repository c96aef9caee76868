#pragma once
// The memory allocated in each DDR segment, in MB: for one segment, or for
// all of them in a shared-memory region of one signed 32-bit figure per
// segment (no header), the number of figures travelling beside it.

#include "state/manager_state.h"

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidl/HidlSupport.h>
#include <utils/StrongPointer.h>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// The figure of one segment, or -1 with a logged line.
int32_t segment_allocated_mb(uint32_t segment);

struct SegmentReport {
  ::android::hardware::hidl_memory region;  // empty unless the allocator granted one
  uint32_t count = 0;                       // 0 whenever the region holds no figures
};

// Every segment's figure in a region from allocator, the "ashmem" one, or
// null (logged) when it could not be had. Reads only the geometry and the
// blocks' files, so it takes no lock and answers while a request runs.
SegmentReport collect_segment_report(
    const ::android::sp<::android::hidl::allocator::V1_0::IAllocator>& allocator);

// The figure of a segment: the sum of its blocks' allocated bytes in MB,
// rounded down once after summing; -1 when a block cannot be read.
// failed_block is set to the first block that could not be read.
int32_t segment_figure(const pasr_ddr_segment& segment, uint64_t* failed_block);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
