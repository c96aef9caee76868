#pragma once
// Hands out shared-memory regions.

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <functional>
#include <string>

namespace android {
namespace hidl {
namespace allocator {
namespace V1_0 {

struct IAllocator : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;

  using allocate_cb =
      std::function<void(bool success, const ::android::hardware::hidl_memory& mem)>;
  // Calls _hidl_cb once, before returning, with a region of size bytes, or
  // with success false and an empty memory. mem is valid only during the
  // call: copy it to keep it.
  virtual ::android::hardware::Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) = 0;

  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;

  static ::android::hardware::Return<::android::sp<IAllocator>> castFrom(
      const ::android::sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);

  // The allocator registered under serviceName ("ashmem" is the one every
  // device has), or null when there is none.
  static ::android::sp<IAllocator> getService(const std::string& serviceName = "default",
                                              bool getStub = false);
};

}  // namespace V1_0
}  // namespace allocator
}  // namespace hidl
}  // namespace android
