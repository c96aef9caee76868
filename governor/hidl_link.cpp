/*
 * Carries the policy's actions and the reads of counts and geometry to the HIDL 1.1 service, and
 * turns what comes back into an Outcome or an optional value. find() fetches the proxy and
 * forget() drops it; the public calls use it only once connected() agrees. A failure in transport
 * goes through failed() to lost(), inherited from ServiceLink, while a status that arrived but is
 * not the wanted one is just a refusal.
 */
#include "governor/service_link.h"

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

namespace pasr_governor {

namespace {

namespace V1_0 = ::vendor::xol::memory::pasrmanager::V1_0;
namespace V1_1 = ::vendor::xol::memory::pasrmanager::V1_1;
using ::android::hardware::Return;
using V1_0::PasrPriority;
using V1_0::PasrSrc;
using V1_0::PasrState;
using V1_0::PasrStatus;

const char* status_name(PasrStatus status) {
  switch (status) {
    case PasrStatus::PASR_ERROR: return "PASR_ERROR";
    case PasrStatus::PASR_OFFLINED: return "PASR_OFFLINED";
    case PasrStatus::PASR_ONLINED: return "PASR_ONLINED";
    case PasrStatus::PASR_SUCCESS: return "PASR_SUCCESS";
  }
  // A status read from another process may hold a number outside the enum; it ends here instead of
  // running off the function.
  return "unknown status";
}

class HidlLink : public ServiceLink {
 public:
  // The base is built before instance_, so the name is still whole when the concatenation reads
  // it; only then is it moved.
  explicit HidlLink(std::string instance) : ServiceLink("IPasrManager/" + instance), instance_(std::move(instance)) {}

  Outcome run(Action action, std::string* answer) override {
    if (!connected()) {
      *answer = "no service";
      return Outcome::kNoAnswer;
    }
    // Which status counts as done depends on the call: the two attempts replace this one, so an
    // attemptOffline answered with PASR_SUCCESS is kRefused.
    PasrStatus success = PasrStatus::PASR_SUCCESS;
    switch (action) {
      case Action::kNone: *answer = ""; return Outcome::kDone;
      case Action::kEnterCritical:
        return answered(service_->stateEnter(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE),
                        action, success, answer);
      case Action::kExitCritical: return exit_state(answer);
      case Action::kOnline: success = PasrStatus::PASR_ONLINED; break;
      case Action::kOffline: success = PasrStatus::PASR_OFFLINED; break;
    }
    return action == Action::kOnline
               ? answered(service_->attemptOnline(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL), action, success, answer)
               : answered(service_->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW), action, success, answer);
  }

  Outcome exit_state(std::string* answer) override {
    if (!connected()) {
      *answer = "no service";
      return Outcome::kNoAnswer;
    }
    return answered(service_->stateExit(PasrSrc::PSI_SERVICE), Action::kExitCritical, PasrStatus::PASR_SUCCESS,
                    answer);
  }

  std::optional<Counts> counts() override {
    if (!connected()) return std::nullopt;
    // A Return must be asked isOk() before its value is taken: libhidl aborts the process over a
    // failed one left unchecked. If either count fails the result is none, so no half-filled pair
    // gets out.
    Return<uint32_t> online = service_->getOnlineCount();
    if (!online.isOk()) return failed(online, "getOnlineCount"), std::nullopt;
    Return<uint32_t> offline = service_->getOfflineCount();
    if (!offline.isOk()) return failed(offline, "getOfflineCount"), std::nullopt;
    return Counts{online, offline};
  }

  std::optional<Geometry> geometry() override {
    if (!connected()) return std::nullopt;
    Geometry g;
    // The callback runs before getPasrInfo returns, so it may capture g by reference; g is handed
    // out only when the transport succeeded.
    Return<void> result = service_->getPasrInfo([&](const V1_0::PasrInfo& info) {
      g.segment_mb = info.segmentSize;
      g.num_segments = info.numSegments;
    });
    if (!result.isOk()) return failed(result, "getPasrInfo"), std::nullopt;
    return g;
  }

 protected:
  bool find(std::string* version_text) override {
    version_text->clear();
    service_ = V1_1::IPasrManager::getService(instance_);
    return service_ != nullptr;
  }
  void forget() override { service_ = nullptr; }

 private:
  void failed(const ::android::hardware::details::return_status& result, const char* method) {
    lost(method, result.isDeadObject(), result.description());
  }

  Outcome answered(const Return<PasrStatus>& result, Action action, PasrStatus success, std::string* answer) {
    if (!result.isOk()) {
      *answer = result.isDeadObject() ? "dead object" : result.description();
      failed(result, action_name(action));
      return Outcome::kNoAnswer;
    }
    const PasrStatus status = result;
    *answer = status_name(status);
    return status == success ? Outcome::kDone : Outcome::kRefused;
  }

  std::string instance_;
  ::android::sp<V1_1::IPasrManager> service_;
};

}  // namespace

std::unique_ptr<ServiceLink> make_hidl_link(const std::string& instance) {
  return std::make_unique<HidlLink>(instance);
}

}  // namespace pasr_governor
