#pragma once
// A stable AIDL IPasrManager at version 1, as a device serves it: every
// version 1 method forwarded to a real service, version 1 answered, and no
// stateEnterLease (the transaction is unknown to it).

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>

#include <memory>
#include <string>
#include <vector>

namespace pasr_test {

class Version1 : public ::ndk::BnCInterface<::aidl::vendor::xol::memory::pasrmanager::IPasrManager> {
 public:
  using Manager = ::aidl::vendor::xol::memory::pasrmanager::IPasrManager;
  using Info = ::aidl::vendor::xol::memory::pasrmanager::PasrInfo;
  using Lease = ::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease;
  using Pri = ::aidl::vendor::xol::memory::pasrmanager::PasrPriority;
  using Src = ::aidl::vendor::xol::memory::pasrmanager::PasrSrc;
  using State = ::aidl::vendor::xol::memory::pasrmanager::PasrState;
  using Status = ::aidl::vendor::xol::memory::pasrmanager::PasrStatus;
  using ScopedAStatus = ::ndk::ScopedAStatus;

  explicit Version1(std::shared_ptr<Manager> served) : s_(std::move(served)) {}

  ScopedAStatus attemptOffline(Src a, Pri b, Status* r) override { return s_->attemptOffline(a, b, r); }
  ScopedAStatus attemptOnline(Src a, Pri b, Status* r) override { return s_->attemptOnline(a, b, r); }
  ScopedAStatus attemptOfflineAll(Src a, Pri b, Status* r) override { return s_->attemptOfflineAll(a, b, r); }
  ScopedAStatus attemptOnlineAll(Src a, Pri b, Status* r) override { return s_->attemptOnlineAll(a, b, r); }
  ScopedAStatus getPasrInfo(Info* r) override { return s_->getPasrInfo(r); }
  ScopedAStatus getOnlineCount(int32_t* r) override { return s_->getOnlineCount(r); }
  ScopedAStatus getOfflineCount(int32_t* r) override { return s_->getOfflineCount(r); }
  ScopedAStatus stateEnter(Src a, Pri b, State c, Status* r) override { return s_->stateEnter(a, b, c, r); }
  ScopedAStatus stateExit(Src a, Status* r) override { return s_->stateExit(a, r); }
  ScopedAStatus getSegmentAllocatedMem(int32_t a, int32_t* r) override { return s_->getSegmentAllocatedMem(a, r); }
  ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>* r) override {
    return s_->getSegmentAllocatedMemAll(r);
  }
  ScopedAStatus stateEnterLease(Src, Pri, State, std::shared_ptr<Lease>*) override;
  ScopedAStatus getInterfaceVersion(int32_t* r) override;
  ScopedAStatus getInterfaceHash(std::string* r) override;

 protected:
  ::ndk::SpAIBinder createBinder() override;

 private:
  std::shared_ptr<Manager> s_;
};

}  // namespace pasr_test
