// The method commands' calls over the HIDL IPasrManager 1.1.

#include "service_calls.h"

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>

namespace pasrctl {

namespace {

using ::android::hardware::Return;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrPriority;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrSrc;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrState;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;
using ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager;

// Turns a HIDL Return into a Call. isOk() has to come first, because libhidl aborts the process
// when a value is taken from a Return that failed in transport.
template <typename Out, typename T>
Call<Out> answer(Return<T> ret) {
  Call<Out> call;
  if (!ret.isOk()) {
    call.failure = ret.description();
    return call;
  }
  call.ok = true;
  // The inner cast uses Return's own conversion to T; the outer one then turns T, which may be an
  // enumeration, into the plain integer the commands print.
  call.value = static_cast<Out>(static_cast<T>(ret));
  return call;
}

// Counterpart of answer() for methods that deliver their result through a callback. The caller's
// callback has filled value by now; if the transport failed, value is dropped and the failure text
// is kept instead.
template <typename T>
Call<T> void_answer(const Return<void>& ret, T value) {
  Call<T> call;
  call.ok = ret.isOk();
  if (call.ok) {
    call.value = std::move(value);
  } else {
    call.failure = ret.description();
  }
  return call;
}

// Adapter that holds nothing but a reference to the service, so creating one for each command
// loses no state.
class HidlCalls : public ServiceCalls {
 public:
  explicit HidlCalls(IPasrManager& service) : s_(service) {}

  Call<int32_t> attempt(Request request, Form form, uint32_t src, uint32_t pri) override {
    // These casts check no range: a number without an enumerator still goes out to the service,
    // whose status is the answer.
    const PasrSrc s = static_cast<PasrSrc>(src);
    const PasrPriority p = static_cast<PasrPriority>(pri);
    const bool v1_0 = form == Form::kV1_0;
    switch (request) {
      case Request::kOffline:
        return answer<int32_t>(v1_0 ? s_.attemptOffline(s, p) : s_.attemptOffline_1_1(src, pri));
      case Request::kOnline:
        return answer<int32_t>(v1_0 ? s_.attemptOnline(s, p) : s_.attemptOnline_1_1(src, pri));
      case Request::kOfflineAll:
        return answer<int32_t>(v1_0 ? s_.attemptOfflineAll(s, p) : s_.attemptOfflineAll_1_1(src, pri));
      case Request::kOnlineAll:
        return answer<int32_t>(v1_0 ? s_.attemptOnlineAll(s, p) : s_.attemptOnlineAll_1_1(src, pri));
    }
    // Reached only if request is none of the four enumerators. The empty Call has ok false and no
    // failure text.
    return {};
  }

  Call<int32_t> stateEnter(Form form, uint32_t src, uint32_t pri, uint32_t mode) override {
    if (form == Form::kV1_1) return answer<int32_t>(s_.stateEnter_1_1(src, pri, mode));
    return answer<int32_t>(
        s_.stateEnter(static_cast<PasrSrc>(src), static_cast<PasrPriority>(pri), static_cast<PasrState>(mode)));
  }

  Call<int32_t> stateExit(Form form, uint32_t src) override {
    if (form == Form::kV1_1) return answer<int32_t>(s_.stateExit_1_1(src));
    return answer<int32_t>(s_.stateExit(static_cast<PasrSrc>(src)));
  }

  Call<Geometry> getPasrInfo() override {
    Geometry geometry;
    // HIDL runs this callback before getPasrInfo returns, so capturing the local by reference is
    // sound and geometry is filled when void_answer copies it.
    const Return<void> ret = s_.getPasrInfo([&](const PasrInfo& info) {
      geometry = {info.ramSize, info.segmentSize, info.numSegments, info.minFree};
    });
    return void_answer(ret, geometry);
  }

  Call<uint32_t> getOnlineCount() override { return answer<uint32_t>(s_.getOnlineCount()); }
  Call<uint32_t> getOfflineCount() override { return answer<uint32_t>(s_.getOfflineCount()); }

  Call<int32_t> getSegmentAllocatedMem(uint32_t segment) override {
    return answer<int32_t>(s_.getSegmentAllocatedMem(segment));
  }

  // Copies the figures out of shared memory. An unreadable region is not a failed call: ok stays
  // true, and Figures carries the count with readable false.
  Call<Figures> getSegmentAllocatedMemAll() override {
    Figures figures;
    const Return<void> ret =
        s_.getSegmentAllocatedMemAll([&](const ::android::hardware::hidl_memory& region, uint32_t count) {
          figures.count = count;
          // With no figures there is nothing to map, and readable keeps its default of true.
          if (count == 0) return;
          ::android::sp<::android::hidl::memory::V1_0::IMemory> memory = ::android::hardware::mapMemory(region);
          const void* data = memory == nullptr ? nullptr : static_cast<const void*>(memory->getPointer());
          // The count comes from the service's process beside the region: a
          // region too short for it is read not at all, never past its end.
          const uint64_t size = data == nullptr ? 0 : static_cast<uint64_t>(memory->getSize());
          // Dividing the size avoids multiplying a count that the other process chose. A region of
          // 4096 bytes holds 1024 values, so a count of 1024 is read and 1025 is reported as
          // unreadable.
          if (data == nullptr || size / sizeof(int32_t) < count) {
            figures.readable = false;
            return;
          }
          const int32_t* values = static_cast<const int32_t*>(data);
          // The values must be copied here, since memory, which keeps the region mapped, is
          // released when the callback ends.
          figures.figures.assign(values, values + count);
        });
    return void_answer(ret, figures);
  }

  Call<int32_t> stateEnterLease(uint32_t, uint32_t, uint32_t) override {
    Call<int32_t> call;
    // Makes run_method_command print the text below as the reason, without calling it a transport
    // failure.
    call.unsupported = true;
    call.failure = "leases need the stable AIDL service at version 2 or later; this is the HIDL interface";
    return call;
  }

  // None was ever taken.
  Call<uint32_t> releaseLeases() override {
    Call<uint32_t> call;
    // value keeps its initial 0, so release succeeds over HIDL and reports "0 released".
    call.ok = true;
    return call;
  }

 private:
  // Not owned: the service has to live as long as this adapter.
  IPasrManager& s_;
};

}  // namespace

std::unique_ptr<ServiceCalls> hidl_calls(IPasrManager& service) { return std::make_unique<HidlCalls>(service); }

}  // namespace pasrctl
