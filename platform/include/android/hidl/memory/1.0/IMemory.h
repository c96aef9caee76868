#pragma once
// A shared-memory region mapped into this process (see hidlmemory/mapping.h).

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <cstdint>

namespace android {
namespace hidl {
namespace memory {
namespace V1_0 {

struct IMemory : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;

  // Bracket access: update*/read* before writing/reading through
  // getPointer(), commit() after. Kinds of memory that need no syncing (the
  // memfd mapping) do nothing in them.
  virtual ::android::hardware::Return<void> update() = 0;
  virtual ::android::hardware::Return<void> updateRange(uint64_t start, uint64_t length) = 0;
  virtual ::android::hardware::Return<void> read() = 0;
  virtual ::android::hardware::Return<void> readRange(uint64_t start, uint64_t length) = 0;
  virtual ::android::hardware::Return<void> commit() = 0;

  virtual ::android::hardware::Return<void*> getPointer() = 0;
  virtual ::android::hardware::Return<uint64_t> getSize() = 0;

  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
};

}  // namespace V1_0
}  // namespace memory
}  // namespace hidl
}  // namespace android
