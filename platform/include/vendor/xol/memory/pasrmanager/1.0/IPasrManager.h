/*
 * Declares the abstract interface that a service implements and its clients call. A service
 * publishes itself with registerAsService(), and clients reach it by instance name through
 * getService() or tryGetService(). Answers come back in a Return, which keeps the transport status
 * apart from the value the service gave.
 */
#pragma once
// vendor.xol.memory.pasrmanager@1.0::IPasrManager (interface/1.0/IPasrManager.hal).

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>
#include <vendor/xol/memory/pasrmanager/1.0/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vendor {
namespace xol {
namespace memory {
namespace pasrmanager {
namespace V1_0 {

struct IPasrManager : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;

  // Two results are layered here: a service that answers PASR_ERROR still gives a Return whose
  // isOk() is true. Check isOk() first, then compare the PasrStatus.
  virtual ::android::hardware::Return<PasrStatus> attemptOffline(PasrSrc src, PasrPriority pri) = 0;
  virtual ::android::hardware::Return<PasrStatus> attemptOnline(PasrSrc src, PasrPriority pri) = 0;
  virtual ::android::hardware::Return<PasrStatus> attemptOfflineAll(PasrSrc src,
                                                                    PasrPriority pri) = 0;
  virtual ::android::hardware::Return<PasrStatus> attemptOnlineAll(PasrSrc src,
                                                                   PasrPriority pri) = 0;

  using getPasrInfo_cb = std::function<void(const PasrInfo& info)>;
  // The Return<void> tells only how the transport fared; the data comes through the callback.
  // Since info is a reference, copy it there if it is needed later.
  virtual ::android::hardware::Return<void> getPasrInfo(getPasrInfo_cb _hidl_cb) = 0;

  // No count is set aside to mean failure, so withDefault(0) makes a failed call look like a count
  // of zero.
  virtual ::android::hardware::Return<uint32_t> getOnlineCount() = 0;
  virtual ::android::hardware::Return<uint32_t> getOfflineCount() = 0;
  virtual ::android::hardware::Return<PasrStatus> stateEnter(PasrSrc src, PasrPriority pri,
                                                             PasrState mode) = 0;
  // Takes neither priority nor mode, so src is all that can tie this call to an earlier
  // stateEnter().
  virtual ::android::hardware::Return<PasrStatus> stateExit(PasrSrc src) = 0;

  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;

  // The cast has a transport status of its own, to be checked before the sp is read out.
  static ::android::hardware::Return<::android::sp<IPasrManager>> castFrom(
      const ::android::sp<IPasrManager>& parent, bool emitError = false);
  static ::android::hardware::Return<::android::sp<IPasrManager>> castFrom(
      const ::android::sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);

  // Null when no service is registered under serviceName.
  static ::android::sp<IPasrManager> tryGetService(const std::string& serviceName = "default",
                                                   bool getStub = false);
  static ::android::sp<IPasrManager> getService(const std::string& serviceName = "default",
                                                bool getStub = false);
  // Registers this object (which an sp must already hold) under each
  // descriptor of its interfaceChain.
  __attribute__((warn_unused_result)) ::android::status_t registerAsService(
      const std::string& serviceName = "default");
};

}  // namespace V1_0
}  // namespace pasrmanager
}  // namespace memory
}  // namespace xol
}  // namespace vendor
