#pragma once
// Maps a hidl_memory into this process.

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlSupport.h>
#include <utils/StrongPointer.h>

namespace android {
namespace hardware {

// Maps memory shared read/write; the mapping goes when the IMemory does, and
// does not depend on memory (or its handle) living on.
//
// "ashmem" memory must carry a handle with exactly one descriptor of a region
// at least size bytes long. A region of size 0 maps to an IMemory whose
// getPointer() is null and getSize() 0.
//
// Null for a name with no mapper, a bad handle, a region shorter than size,
// or a failed mmap.
::android::sp<::android::hidl::memory::V1_0::IMemory> mapMemory(const hidl_memory& memory);

}  // namespace hardware
}  // namespace android
