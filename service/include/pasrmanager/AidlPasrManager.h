#pragma once
// The service object a host publishes as the stable AIDL IPasrManager. Like
// PasrManager it holds no data: every method calls the same engine function
// under the same service lock as PasrManager's, so a request gives the same
// answer and the same log lines whichever interface carried it. One process
// may publish both: the AIDL object then serves the manager the HIDL object
// started.

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrManager.h>
#include <pasrmanager/PasrManager.h>

#include <utils/StrongPointer.h>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

class __attribute__((visibility("default"))) AidlPasrManager
    : public ::aidl::vendor::xol::memory::pasrmanager::BnPasrManager {
 public:
  using AidlInfo = ::aidl::vendor::xol::memory::pasrmanager::PasrInfo;
  using AidlLease = ::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease;
  using AidlPriority = ::aidl::vendor::xol::memory::pasrmanager::PasrPriority;
  using AidlSrc = ::aidl::vendor::xol::memory::pasrmanager::PasrSrc;
  using AidlState = ::aidl::vendor::xol::memory::pasrmanager::PasrState;
  using AidlStatus = ::aidl::vendor::xol::memory::pasrmanager::PasrStatus;

  // Runs the whole start-up, as PasrManager() does; for a process that
  // publishes no HIDL object.
  AidlPasrManager();
  // Serves the manager that started (no second start-up), and keeps it.
  explicit AidlPasrManager(const ::android::sp<PasrManager>& started);
  ~AidlPasrManager() override;

  ::ndk::ScopedAStatus attemptOffline(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus attemptOnline(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus attemptOfflineAll(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus attemptOnlineAll(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus getPasrInfo(AidlInfo* _aidl_return) override;
  ::ndk::ScopedAStatus getOnlineCount(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getOfflineCount(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus stateEnter(AidlSrc src, AidlPriority pri, AidlState mode, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus stateExit(AidlSrc src, AidlStatus* _aidl_return) override;
  ::ndk::ScopedAStatus getSegmentAllocatedMem(int32_t segment, int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>* _aidl_return) override;
  ::ndk::ScopedAStatus stateEnterLease(AidlSrc src, AidlPriority pri, AidlState mode,
                                       std::shared_ptr<AidlLease>* _aidl_return) override;

 private:
  ::android::sp<PasrManager> started_;
};

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
