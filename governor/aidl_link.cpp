/*
 * Carries the governor's actions to the memory manager over AIDL, acting as the PSI_SERVICE source
 * in each state call and request. find() obtains the proxy and its interface version; the version
 * decides how the critical state is entered, and a held lease decides how it is left. Replies are
 * reduced to three outcomes: done, refused by the service, or no answer. Failed calls made through
 * the proxy or the lease are also passed to the base class through lost().
 */
#include "governor/service_link.h"

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>
#include <aidl/vendor/xol/memory/pasrmanager/IPasrStateLease.h>
#include <android/binder_manager.h>

namespace pasr_governor {

namespace {

namespace aidl_pasr = ::aidl::vendor::xol::memory::pasrmanager;
using aidl_pasr::PasrPriority;
using aidl_pasr::PasrSrc;
using aidl_pasr::PasrState;
using aidl_pasr::PasrStatus;

class AidlLink : public ServiceLink {
 public:
  explicit AidlLink(const std::string& instance)
      : ServiceLink(aidl_instance_name(instance)) {}

  Outcome run(Action action, std::string* answer) override {
    if (service_ == nullptr) {
      *answer = "no service";
      return Outcome::kNoAnswer;
    }
    // Starts as an error, so a status that was not filled in cannot pass for success.
    PasrStatus status = PasrStatus::PASR_ERROR;
    PasrStatus success = PasrStatus::PASR_SUCCESS;
    ::ndk::ScopedAStatus result;
    switch (action) {
      case Action::kNone: *answer = ""; return Outcome::kDone;
      case Action::kEnterCritical:
        // Interface version 1 has the state entered by stateEnter and left by stateExit; from
        // version 2 it is entered by taking a lease.
        if (version_ >= 2) return enter_by_lease(answer);
        result = service_->stateEnter(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE, &status);
        break;
      case Action::kExitCritical:
        // The exit follows how the state is held now, not the version: with no lease in hand, even
        // a version 2 service is asked through stateExit.
        if (lease_ != nullptr) return release_lease(answer);
        return exit_state(answer);
      case Action::kOnline:
        result = service_->attemptOnline(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, &status);
        // A memory request has its own success code. An attemptOnline that returns PASR_SUCCESS
        // instead of PASR_ONLINED counts as refused.
        success = PasrStatus::PASR_ONLINED;
        break;
      case Action::kOffline:
        result = service_->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW, &status);
        success = PasrStatus::PASR_OFFLINED;
        break;
    }
    return answered(result, action, status, success, answer);
  }

  // Works without a lease or a known state, so the event loop can call it at its first connection
  // to clear what an earlier process left.
  Outcome exit_state(std::string* answer) override {
    if (service_ == nullptr) {
      *answer = "no service";
      return Outcome::kNoAnswer;
    }
    PasrStatus status = PasrStatus::PASR_ERROR;
    const ::ndk::ScopedAStatus result = service_->stateExit(PasrSrc::PSI_SERVICE, &status);
    return answered(result, Action::kExitCritical, status, PasrStatus::PASR_SUCCESS, answer);
  }

  // The answer depends on lease_, which run() changes. Ask for the name before running the action:
  // after a release the lease is gone and the plain action name would come back.
  const char* method(Action action) const override {
    if (action == Action::kEnterCritical && version_ >= 2) return "stateEnterLease";
    if (action == Action::kExitCritical && lease_ != nullptr) return "release";
    return action_name(action);
  }

  // Both counts or neither: if the second call fails, the first result is dropped, so a caller
  // does not see half a pair.
  std::optional<Counts> counts() override {
    if (service_ == nullptr) return std::nullopt;
    int32_t online = 0, offline = 0;
    if (!ok(service_->getOnlineCount(&online), "getOnlineCount")) return std::nullopt;
    if (!ok(service_->getOfflineCount(&offline), "getOfflineCount")) return std::nullopt;
    return Counts{static_cast<uint32_t>(online), static_cast<uint32_t>(offline)};
  }

  std::optional<Geometry> geometry() override {
    if (service_ == nullptr) return std::nullopt;
    aidl_pasr::PasrInfo info;
    if (!ok(service_->getPasrInfo(&info), "getPasrInfo")) return std::nullopt;
    return Geometry{static_cast<uint32_t>(info.segmentSize), static_cast<uint32_t>(info.numSegments)};
  }

 protected:
  bool find(std::string* version_text) override {
    // checkService: a wait here would keep the loop from its signals.
    const ::ndk::SpAIBinder binder(AServiceManager_checkService(name().c_str()));
    service_ = aidl_pasr::IPasrManager::fromBinder(binder);
    if (service_ == nullptr) return false;
    int32_t version = 0;
    // version_ is set only after this call succeeds, since run() chooses between the lease and
    // stateEnter by it.
    if (!ok(service_->getInterfaceVersion(&version), "getInterfaceVersion")) return false;
    version_ = version;
    *version_text = " (interface version " + std::to_string(version) + ")";
    return true;
  }
  void forget() override {
    service_ = nullptr;
    // A lease belongs to the service process that granted it. Once it is dropped here, a later
    // exit goes through stateExit.
    lease_ = nullptr;
  }

 private:
  // From version 2 the critical state is held by a lease: a governor that
  // dies, however, drops it, and the service leaves the state.
  Outcome enter_by_lease(std::string* answer) {
    std::shared_ptr<aidl_pasr::IPasrStateLease> lease;
    const ::ndk::ScopedAStatus result =
        service_->stateEnterLease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE, &lease);
    if (!result.isOk()) {
      *answer = result.getStatus() == STATUS_DEAD_OBJECT ? "dead object" : result.getDescription();
      ok(result, "stateEnterLease");
      return Outcome::kNoAnswer;
    }
    lease_ = std::move(lease);
    *answer = lease_ != nullptr ? "a lease" : "no lease";
    // A call that succeeds but hands back a null lease is a refusal: the service answered, yet the
    // state is not held.
    return lease_ != nullptr ? Outcome::kDone : Outcome::kRefused;
  }

  Outcome release_lease(std::string* answer) {
    const ::ndk::ScopedAStatus result = lease_->release();
    // Cleared whether or not the release was answered, so the same lease is not released twice and
    // the next exit takes the stateExit path.
    lease_ = nullptr;
    if (!result.isOk()) {
      *answer = result.getStatus() == STATUS_DEAD_OBJECT ? "dead object" : result.getDescription();
      ok(result, "release");
      return Outcome::kNoAnswer;
    }
    *answer = "released";
    return Outcome::kDone;
  }

  bool ok(const ::ndk::ScopedAStatus& status, const char* method) {
    if (status.isOk()) return true;
    lost(method, status.getStatus() == STATUS_DEAD_OBJECT, status.getDescription());
    return false;
  }

  // Separates a call that did not get through from one the service turned down. A transport error
  // gives kNoAnswer and status is ignored; otherwise any status other than the expected one gives
  // kRefused, with its name as the answer text.
  Outcome answered(const ::ndk::ScopedAStatus& result, Action action, PasrStatus status, PasrStatus success,
                   std::string* answer) {
    if (!result.isOk()) {
      *answer = result.getStatus() == STATUS_DEAD_OBJECT ? "dead object" : result.getDescription();
      ok(result, action_name(action));
      return Outcome::kNoAnswer;
    }
    *answer = aidl_pasr::toString(status);
    return status == success ? Outcome::kDone : Outcome::kRefused;
  }

  std::shared_ptr<aidl_pasr::IPasrManager> service_;
  std::shared_ptr<aidl_pasr::IPasrStateLease> lease_;
  int32_t version_ = 0;
};

}  // namespace

// Builds the name looked up in the service manager: the interface descriptor, a slash and the
// instance, so "default" gives a name ending in "IPasrManager/default".
std::string aidl_instance_name(const std::string& instance) {
  return std::string(aidl_pasr::IPasrManager::descriptor) + "/" + instance;
}

std::unique_ptr<ServiceLink> make_aidl_link(const std::string& instance) {
  return std::make_unique<AidlLink>(instance);
}

}  // namespace pasr_governor
