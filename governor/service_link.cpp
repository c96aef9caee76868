#define LOG_TAG "pasr-governor"

#include "governor/service_link.h"

#include <log/log.h>

namespace pasr_governor {

namespace {

namespace V1_0 = ::vendor::xol::memory::pasrmanager::V1_0;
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
  return "unknown status";
}

}  // namespace

bool ServiceLink::connect(bool* reconnected) {
  *reconnected = false;
  if (service_ != nullptr) return true;
  service_ = ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager::getService(instance_);
  if (service_ == nullptr) {
    if (!said_missing_) ALOGE("IPasrManager/%s is not running; looking again at every check", instance_.c_str());
    said_missing_ = true;
    return false;
  }
  *reconnected = ever_connected_;
  ever_connected_ = true;
  said_missing_ = false;
  ALOGI("Connected to IPasrManager/%s", instance_.c_str());
  return true;
}

bool ServiceLink::lost(const ::android::hardware::details::return_status& result, const char* method) {
  if (result.isDeadObject()) {
    ALOGE("%s: IPasrManager/%s died; connecting again at the next check", method, instance_.c_str());
  } else {
    ALOGE("%s: transport failed (%s); connecting again at the next check", method, result.description().c_str());
  }
  service_ = nullptr;
  return false;
}

Outcome ServiceLink::run(Action action, std::string* answer) {
  if (service_ == nullptr) {
    *answer = "no service";
    return Outcome::kNoAnswer;
  }
  ::android::hardware::Return<PasrStatus> result = PasrStatus::PASR_ERROR;
  PasrStatus success = PasrStatus::PASR_SUCCESS;
  switch (action) {
    case Action::kNone: *answer = ""; return Outcome::kDone;
    case Action::kEnterCritical:
      result = service_->stateEnter(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
      break;
    case Action::kExitCritical: result = service_->stateExit(PasrSrc::PSI_SERVICE); break;
    case Action::kOnline:
      result = service_->attemptOnline(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL);
      success = PasrStatus::PASR_ONLINED;
      break;
    case Action::kOffline:
      result = service_->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW);
      success = PasrStatus::PASR_OFFLINED;
      break;
  }
  if (!result.isOk()) {
    *answer = result.isDeadObject() ? "dead object" : result.description();
    lost(result, action_name(action));
    return Outcome::kNoAnswer;
  }
  const PasrStatus status = result;
  *answer = status_name(status);
  return status == success ? Outcome::kDone : Outcome::kRefused;
}

std::optional<Counts> ServiceLink::counts() {
  if (service_ == nullptr) return std::nullopt;
  ::android::hardware::Return<uint32_t> online = service_->getOnlineCount();
  if (!online.isOk()) {
    lost(online, "getOnlineCount");
    return std::nullopt;
  }
  ::android::hardware::Return<uint32_t> offline = service_->getOfflineCount();
  if (!offline.isOk()) {
    lost(offline, "getOfflineCount");
    return std::nullopt;
  }
  return Counts{online, offline};
}

std::optional<Geometry> ServiceLink::geometry() {
  if (service_ == nullptr) return std::nullopt;
  Geometry g;
  ::android::hardware::Return<void> result = service_->getPasrInfo([&](const V1_0::PasrInfo& info) {
    g.segment_mb = info.segmentSize;
    g.num_segments = info.numSegments;
  });
  if (!result.isOk()) {
    lost(result, "getPasrInfo");
    return std::nullopt;
  }
  return g;
}

}  // namespace pasr_governor
