#pragma once
// The root of every HIDL interface: identity, liveness and debugging.

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct IBase : virtual public ::android::RefBase {
  static const char* descriptor;

  virtual ~IBase();

  // False: every object here lives in the caller's process.
  virtual bool isRemote() const { return false; }

  using interfaceChain_cb = std::function<void(
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& descriptors)>;
  // The descriptors of this interface and every one it extends, most derived
  // first, ending with IBase's.
  virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

  using interfaceDescriptor_cb =
      std::function<void(const ::android::hardware::hidl_string& descriptor)>;
  // The most derived interface's descriptor.
  virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

  virtual ::android::hardware::Return<void> ping();

  // Writes a service's state to fd (default: nothing).
  virtual ::android::hardware::Return<void> debug(
      const ::android::hardware::hidl_handle& fd,
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

  virtual ::android::hardware::Return<void> setHALInstrumentation();
  virtual ::android::hardware::Return<void> notifySyspropsChanged();

  static ::android::hardware::Return<::android::sp<IBase>> castFrom(
      const ::android::sp<IBase>& parent, bool emitError = false);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
