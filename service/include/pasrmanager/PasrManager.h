#pragma once
// The service object a host publishes as IPasrManager 1.0 and 1.1. It holds
// no data: every method works on the process-wide record behind
// g_pasr_manager, one method at a time.
//
// The library's public header: it needs only the interface's headers, so a
// service process includes it from this folder alone.

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrPriority;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrSrc;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrState;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;

class __attribute__((visibility("default"))) PasrManager
    : public ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager {
 public:
  // Runs the whole start-up; a failure leaves no manager, never an error.
  PasrManager();
  ~PasrManager() override;

  // IPasrManager 1.0
  Return<PasrStatus> attemptOffline(PasrSrc src, PasrPriority pri) override;
  Return<PasrStatus> attemptOnline(PasrSrc src, PasrPriority pri) override;
  Return<PasrStatus> attemptOfflineAll(PasrSrc src, PasrPriority pri) override;
  Return<PasrStatus> attemptOnlineAll(PasrSrc src, PasrPriority pri) override;
  Return<void> getPasrInfo(getPasrInfo_cb _hidl_cb) override;
  Return<uint32_t> getOnlineCount() override;
  Return<uint32_t> getOfflineCount() override;
  Return<PasrStatus> stateEnter(PasrSrc src, PasrPriority pri, PasrState mode) override;
  Return<PasrStatus> stateExit(PasrSrc src) override;

  // IPasrManager 1.1
  Return<int32_t> getSegmentAllocatedMem(uint32_t segment) override;
  Return<void> getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb _hidl_cb) override;
  Return<PasrStatus> attemptOffline_1_1(uint32_t src, uint32_t pri) override;
  Return<PasrStatus> attemptOnline_1_1(uint32_t src, uint32_t pri) override;
  Return<PasrStatus> attemptOfflineAll_1_1(uint32_t src, uint32_t pri) override;
  Return<PasrStatus> attemptOnlineAll_1_1(uint32_t src, uint32_t pri) override;
  Return<PasrStatus> stateEnter_1_1(uint32_t src, uint32_t pri, uint32_t mode) override;
  Return<PasrStatus> stateExit_1_1(uint32_t src) override;
};

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
