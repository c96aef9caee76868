/*
 * Extends the 1.0 interface with queries about segment memory and with variants of its
 * state-changing calls that take plain numbers in place of enums. The 1.0 methods stay pure
 * virtual, so an implementation supplies both sets and can serve clients of either version.
 * Outcomes are still reported as the 1.0 PasrStatus.
 */
#pragma once
// vendor.xol.memory.pasrmanager@1.1::IPasrManager (interface/1.1/IPasrManager.hal).

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>
#include <vendor/xol/memory/pasrmanager/1.0/IPasrManager.h>
#include <vendor/xol/memory/pasrmanager/1.0/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vendor {
namespace xol {
namespace memory {
namespace pasrmanager {
namespace V1_1 {

struct IPasrManager : public ::vendor::xol::memory::pasrmanager::V1_0::IPasrManager {
  // Hides the 1.0 member of the same name, so each version is looked up under its own descriptor.
  static const char* descriptor;

  // The result is signed, unlike the counts of 1.0; rule out a negative value before storing it in
  // an unsigned type.
  virtual ::android::hardware::Return<int32_t> getSegmentAllocatedMem(uint32_t segment) = 0;

  using getSegmentAllocatedMemAll_cb =
      std::function<void(const ::android::hardware::hidl_memory& mem, uint32_t count)>;
  // Map mem with mapMemory() inside the callback: the mapping does not need mem to live on. The
  // result can be null, and count arrives separately from the size of mem, so check both before
  // reading.
  virtual ::android::hardware::Return<void> getSegmentAllocatedMemAll(
      getSegmentAllocatedMemAll_cb _hidl_cb) = 0;

  // A scoped enum does not convert by itself, so PasrSrc::PASR_HAL must be cast and arrives as 3.
  // The separate name matters too: an overload called attemptOffline here would hide the inherited
  // one.
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  attemptOffline_1_1(uint32_t src, uint32_t pri) = 0;
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  attemptOnline_1_1(uint32_t src, uint32_t pri) = 0;
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  attemptOfflineAll_1_1(uint32_t src, uint32_t pri) = 0;
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  attemptOnlineAll_1_1(uint32_t src, uint32_t pri) = 0;
  // With three uint32_t in a row the compiler cannot catch swapped arguments, as it does for the
  // enums of stateEnter().
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  stateEnter_1_1(uint32_t src, uint32_t pri, uint32_t mode) = 0;
  virtual ::android::hardware::Return<::vendor::xol::memory::pasrmanager::V1_0::PasrStatus>
  stateExit_1_1(uint32_t src) = 0;

  ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
  ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;

  static ::android::hardware::Return<::android::sp<IPasrManager>> castFrom(
      const ::android::sp<IPasrManager>& parent, bool emitError = false);
  // The parent may be a service that implements only 1.0, in which case the sp is null; test it
  // before calling a 1.1 method.
  static ::android::hardware::Return<::android::sp<IPasrManager>> castFrom(
      const ::android::sp<::vendor::xol::memory::pasrmanager::V1_0::IPasrManager>& parent,
      bool emitError = false);
  static ::android::hardware::Return<::android::sp<IPasrManager>> castFrom(
      const ::android::sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);

  static ::android::sp<IPasrManager> tryGetService(const std::string& serviceName = "default",
                                                   bool getStub = false);
  static ::android::sp<IPasrManager> getService(const std::string& serviceName = "default",
                                                bool getStub = false);
  // Not virtual: a call through a 1.0 pointer runs the 1.0 function instead of this one.
  __attribute__((warn_unused_result)) ::android::status_t registerAsService(
      const std::string& serviceName = "default");
};

}  // namespace V1_1
}  // namespace pasrmanager
}  // namespace memory
}  // namespace xol
}  // namespace vendor
