#pragma once
// Inside the platform library: the default allocator's memory kind and the
// mappers the registry installs by default.

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlSupport.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace pasr_host {
namespace detail {

extern const char kAshmemName[];

// A new memfd of size bytes (close-on-exec), or -1.
int create_memfd(uint64_t size);

// Calls callback once with memory named name of size bytes whose handle
// holds fd, then closes fd: the memory is valid only during the call. With
// fd < 0, or when no handle can be made, calls back with false instead.
void hand_out_region(int fd, const char* name, uint64_t size,
                     const ::android::hidl::allocator::V1_0::IAllocator::allocate_cb& callback);

// mmap of an "ashmem" memory's one descriptor (see mapMemory).
::android::sp<::android::hidl::memory::V1_0::IMemory> map_ashmem(
    const ::android::hardware::hidl_memory& memory);

// An IMemory of memory's size whose getPointer() is null.
::android::sp<::android::hidl::memory::V1_0::IMemory> map_to_null_pointer(
    const ::android::hardware::hidl_memory& memory);

}  // namespace detail
}  // namespace pasr_host
