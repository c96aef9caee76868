#include "service/aidl_state_lease.h"

#include "service/service_lock.h"
#include "sources/source_states.h"

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrStateLease.h>

#include <mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

using ::aidl::vendor::xol::memory::pasrmanager::BnPasrStateLease;
using ::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease;

class StateLease : public BnPasrStateLease {
 public:
  StateLease(uint32_t src, uint64_t holding) : src_(src), holding_(holding) {}
  // The holder is gone: it dropped its last reference, or died.
  ~StateLease() override { end(); }

  ::ndk::ScopedAStatus release() override {
    end();
    return ::ndk::ScopedAStatus::ok();
  }

 private:
  // Leaves the state once, and only the state this lease entered: after a
  // stateExit of the source, whatever it entered since is another holder's.
  void end() {
    std::lock_guard<std::mutex> guard(service_lock());
    if (ended_) return;
    ended_ = true;
    if (source_state_holding(src_) == holding_) __stateExit(src_);
  }

  const uint32_t src_;
  const uint64_t holding_;
  bool ended_ = false;  // guarded by service_lock()
};

}  // namespace

std::shared_ptr<IPasrStateLease> enter_state_by_lease(uint32_t src, uint32_t pri, uint32_t mode) {
  if (__stateEnter(src, pri, mode) != PasrStatus::PASR_SUCCESS) return nullptr;
  return ::ndk::SharedRefBase::make<StateLease>(src, source_state_holding(src));
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
