// The method commands' calls over the stable AIDL IPasrManager. Its values
// are signed where HIDL's are unsigned; they carry the same bits and are
// handed on as HIDL types them.

#include "service_calls.h"

namespace pasrctl {

namespace {

using ::aidl::vendor::xol::memory::pasrmanager::IPasrManager;
using ::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease;
using ::aidl::vendor::xol::memory::pasrmanager::PasrInfo;
using ::aidl::vendor::xol::memory::pasrmanager::PasrPriority;
using ::aidl::vendor::xol::memory::pasrmanager::PasrSrc;
using ::aidl::vendor::xol::memory::pasrmanager::PasrState;
using ::aidl::vendor::xol::memory::pasrmanager::PasrStatus;
using ::ndk::ScopedAStatus;

// The value is read once the call returned: it is the call's out-argument.
template <typename Out, typename T>
Call<Out> answer(const ScopedAStatus& status, const T& value) {
  // Turns a one-value reply into a Call. Because value is a reference, callers may make the
  // service call in the same argument list: a copy could be taken before the call had filled the
  // variable in.
  Call<Out> call;
  if (!status.isOk()) {
    call.failure = status.getDescription();
    return call;
  }
  call.ok = true;
  // The cast keeps the bits between types of equal width, so an int32_t of -1 becomes 4294967295
  // as a uint32_t.
  call.value = static_cast<Out>(value);
  return call;
}

// Any wire value travels: the enumerations are int-backed.
PasrSrc src_of(uint32_t value) { return static_cast<PasrSrc>(static_cast<int32_t>(value)); }
// Going through int32_t keeps all 32 bits: 4294967295 travels as -1. A value without an enumerator
// is passed on too, and the service decides about it.
PasrPriority pri_of(uint32_t value) { return static_cast<PasrPriority>(static_cast<int32_t>(value)); }

// Each method separates two outcomes: a call that failed in transport fills in failure, while a
// refusal by the service is an ordinary value with ok set.
class AidlCalls : public ServiceCalls {
 public:
  explicit AidlCalls(std::shared_ptr<IPasrManager> service) : s_(std::move(service)) {}

  // The form is ignored, as this interface has one method for each request.
  Call<int32_t> attempt(Request request, Form, uint32_t src, uint32_t pri) override {
    PasrStatus status = PasrStatus::PASR_ERROR;
    switch (request) {
      case Request::kOffline: return answer<int32_t>(s_->attemptOffline(src_of(src), pri_of(pri), &status), status);
      case Request::kOnline: return answer<int32_t>(s_->attemptOnline(src_of(src), pri_of(pri), &status), status);
      case Request::kOfflineAll:
        return answer<int32_t>(s_->attemptOfflineAll(src_of(src), pri_of(pri), &status), status);
      case Request::kOnlineAll:
        return answer<int32_t>(s_->attemptOnlineAll(src_of(src), pri_of(pri), &status), status);
    }
    // Reached only when request is none of the four enumerators; no call has been made then.
    return {};
  }

  Call<int32_t> stateEnter(Form, uint32_t src, uint32_t pri, uint32_t mode) override {
    PasrStatus status = PasrStatus::PASR_ERROR;
    const PasrState state = static_cast<PasrState>(static_cast<int32_t>(mode));
    return answer<int32_t>(s_->stateEnter(src_of(src), pri_of(pri), state, &status), status);
  }

  Call<int32_t> stateExit(Form, uint32_t src) override {
    PasrStatus status = PasrStatus::PASR_ERROR;
    return answer<int32_t>(s_->stateExit(src_of(src), &status), status);
  }

  Call<Geometry> getPasrInfo() override {
    PasrInfo info;
    Call<Geometry> call;
    const ScopedAStatus status = s_->getPasrInfo(&info);
    if (!status.isOk()) {
      call.failure = status.getDescription();
      return call;
    }
    call.ok = true;
    // Converted field by field, since answer() handles a single value. A minFree of -1 becomes
    // 18446744073709551615.
    call.value = {static_cast<uint32_t>(info.ramSize), static_cast<uint32_t>(info.segmentSize),
                  static_cast<uint32_t>(info.numSegments), static_cast<uint64_t>(info.minFree)};
    return call;
  }

  Call<uint32_t> getOnlineCount() override {
    int32_t count = 0;
    const ScopedAStatus status = s_->getOnlineCount(&count);
    return answer<uint32_t>(status, count);
  }

  Call<uint32_t> getOfflineCount() override {
    int32_t count = 0;
    const ScopedAStatus status = s_->getOfflineCount(&count);
    return answer<uint32_t>(status, count);
  }

  Call<int32_t> getSegmentAllocatedMem(uint32_t segment) override {
    int32_t figure = -1;
    // A segment above 2147483647 reaches the service as a negative number.
    return answer<int32_t>(s_->getSegmentAllocatedMem(static_cast<int32_t>(segment), &figure), figure);
  }

  Call<Figures> getSegmentAllocatedMemAll() override {
    Call<Figures> call;
    std::vector<int32_t> figures;
    const ScopedAStatus status = s_->getSegmentAllocatedMemAll(&figures);
    if (!status.isOk()) {
      call.failure = status.getDescription();
      return call;
    }
    call.ok = true;
    // The size must be read before the move on the next line, which gives the vector's contents
    // away.
    call.value.count = static_cast<uint32_t>(figures.size());
    call.value.figures = std::move(figures);
    return call;
  }

  Call<int32_t> stateEnterLease(uint32_t src, uint32_t pri, uint32_t mode) override {
    Call<int32_t> call;
    // A version 1 service has no such method (a device's answers
    // STATUS_UNKNOWN_TRANSACTION): ask its version first, once.
    if (version_ == 0) {
      const ScopedAStatus status = s_->getInterfaceVersion(&version_);
      if (!status.isOk()) {
        // Back to 0, meaning not yet asked, whatever the failed call stored, so that the next
        // lease request asks again.
        version_ = 0;
        call.failure = status.getDescription();
        return call;
      }
    }
    if (version_ < 2) {
      // Set apart from failure so that a caller can tell a service that is too old from a call
      // that went wrong.
      call.unsupported = true;
      call.failure = "leases need the stable AIDL service at version 2 or later; this service is at version " +
                     std::to_string(version_);
      return call;
    }
    std::shared_ptr<IPasrStateLease> lease;
    const PasrState state = static_cast<PasrState>(static_cast<int32_t>(mode));
    const ScopedAStatus status = s_->stateEnterLease(src_of(src), pri_of(pri), state, &lease);
    if (!status.isOk()) {
      call.failure = status.getDescription();
      return call;
    }
    call.ok = true;
    // The method returns a lease and no status, so the status is derived here: a null lease from a
    // successful call means the request was refused.
    call.value = static_cast<int32_t>(lease != nullptr ? PasrStatus::PASR_SUCCESS : PasrStatus::PASR_ERROR);
    // Keeps the lease alive after this method returns. It has to follow the line above, because
    // the move leaves lease null.
    if (lease != nullptr) leases_.push_back(std::move(lease));
    return call;
  }

  Call<uint32_t> releaseLeases() override {
    Call<uint32_t> call;
    std::vector<std::shared_ptr<IPasrStateLease>> held = std::move(leases_);
    // A moved-from vector has no guaranteed contents; clearing it ensures that a second call does
    // not release the same leases again.
    leases_.clear();
    for (const std::shared_ptr<IPasrStateLease>& lease : held) {
      const ScopedAStatus status = lease->release();
      // A lease whose release failed in transport still goes with the rest.
      if (!status.isOk() && call.failure.empty()) call.failure = status.getDescription();
    }
    call.ok = call.failure.empty();
    // Counts the leases tried, not the ones that succeeded: with three held and one failing, value
    // is 3, ok is false and failure holds the first error.
    call.value = static_cast<uint32_t>(held.size());
    return call;
  }

 private:
  // Declared before leases_ because members are destroyed in reverse order, so the service is
  // still held while the leases go.
  std::shared_ptr<IPasrManager> s_;
  int32_t version_ = 0;  // the service's, once asked
  std::vector<std::shared_ptr<IPasrStateLease>> leases_;  // dropped first, in the order taken
};

}  // namespace

// The class is local to this file, so other code obtains it here and uses it through ServiceCalls.
std::unique_ptr<ServiceCalls> aidl_calls(std::shared_ptr<IPasrManager> service) {
  return std::make_unique<AidlCalls>(std::move(service));
}

}  // namespace pasrctl
