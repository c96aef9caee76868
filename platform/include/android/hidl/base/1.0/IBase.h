#pragma once
// The root of every HIDL interface: identity, liveness and debugging. Every
// generated interface overrides each of these reserved methods.

#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct IBase : virtual public ::android::RefBase {
  typedef ::android::hardware::details::i_tag _hidl_tag;

  static const char* descriptor;

  virtual ~IBase();

  // False: every object here lives in the caller's process.
  virtual bool isRemote() const { return false; }

  using interfaceChain_cb = std::function<void(
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& descriptors)>;
  // The descriptors of this interface and every one it extends, most derived
  // first, ending with IBase's.
  virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

  // Writes a service's state to fd (default: nothing).
  virtual ::android::hardware::Return<void> debug(
      const ::android::hardware::hidl_handle& fd,
      const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

  using interfaceDescriptor_cb =
      std::function<void(const ::android::hardware::hidl_string& descriptor)>;
  // The most derived interface's descriptor.
  virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

  using getHashChain_cb = std::function<void(
      const ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>&
          hashchain)>;
  // The released sha256 of each interface of interfaceChain, in its order;
  // all zeros for an interface that was never released.
  virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);

  virtual ::android::hardware::Return<void> setHALInstrumentation();

  // An object in the caller's process dies only with the caller: the
  // recipient is never told, and the link succeeds for any recipient.
  virtual ::android::hardware::Return<bool> linkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
      uint64_t cookie);

  virtual ::android::hardware::Return<void> ping();

  using getDebugInfo_cb = std::function<void(const DebugInfo& info)>;
  // This process's pid and word size; ptr is 0, as on a user build.
  virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

  virtual ::android::hardware::Return<void> notifySyspropsChanged();

  virtual ::android::hardware::Return<bool> unlinkToDeath(
      const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);

  static ::android::hardware::Return<::android::sp<IBase>> castFrom(
      const ::android::sp<IBase>& parent, bool emitError = false);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
