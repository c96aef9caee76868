// A proxy holds one thread of the pool for each call. A callback's values
// are copied, as a reply parcel carries them, and handed to the caller once
// the thread is free again, so a callback that calls the service anew finds
// the thread its call held released.

#include "pasrmanager_proxy.h"

#include <host/thread_pool.h>

#include <map>
#include <mutex>
#include <optional>

namespace pasr_host {
namespace detail {

namespace {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrPriority;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrSrc;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrState;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;
using ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager;

// One call on a thread of the pool.
template <typename Method>
auto call(Method method) {
  return call_on(hwbinder_pool(), method);
}

class PasrManagerProxy : public IPasrManager {
 public:
  explicit PasrManagerProxy(const sp<IPasrManager>& service) : service_(service) {}

  bool isRemote() const override { return true; }

  Return<PasrStatus> attemptOffline(PasrSrc src, PasrPriority pri) override {
    return call([&] { return service_->attemptOffline(src, pri); });
  }
  Return<PasrStatus> attemptOnline(PasrSrc src, PasrPriority pri) override {
    return call([&] { return service_->attemptOnline(src, pri); });
  }
  Return<PasrStatus> attemptOfflineAll(PasrSrc src, PasrPriority pri) override {
    return call([&] { return service_->attemptOfflineAll(src, pri); });
  }
  Return<PasrStatus> attemptOnlineAll(PasrSrc src, PasrPriority pri) override {
    return call([&] { return service_->attemptOnlineAll(src, pri); });
  }
  Return<void> getPasrInfo(getPasrInfo_cb _hidl_cb) override {
    std::optional<PasrInfo> reply;
    Return<void> status = call([&] { return service_->getPasrInfo([&](const PasrInfo& info) { reply = info; }); });
    if (reply) _hidl_cb(*reply);
    return status;
  }
  Return<uint32_t> getOnlineCount() override {
    return call([&] { return service_->getOnlineCount(); });
  }
  Return<uint32_t> getOfflineCount() override {
    return call([&] { return service_->getOfflineCount(); });
  }
  Return<PasrStatus> stateEnter(PasrSrc src, PasrPriority pri, PasrState mode) override {
    return call([&] { return service_->stateEnter(src, pri, mode); });
  }
  Return<PasrStatus> stateExit(PasrSrc src) override {
    return call([&] { return service_->stateExit(src); });
  }
  Return<int32_t> getSegmentAllocatedMem(uint32_t segment) override {
    return call([&] { return service_->getSegmentAllocatedMem(segment); });
  }
  Return<void> getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb _hidl_cb) override {
    std::optional<std::pair<hidl_memory, uint32_t>> reply;
    Return<void> status = call([&] {
      return service_->getSegmentAllocatedMemAll(
          [&](const hidl_memory& region, uint32_t count) { reply.emplace(region, count); });
    });
    if (reply) _hidl_cb(reply->first, reply->second);
    return status;
  }
  Return<PasrStatus> attemptOffline_1_1(uint32_t src, uint32_t pri) override {
    return call([&] { return service_->attemptOffline_1_1(src, pri); });
  }
  Return<PasrStatus> attemptOnline_1_1(uint32_t src, uint32_t pri) override {
    return call([&] { return service_->attemptOnline_1_1(src, pri); });
  }
  Return<PasrStatus> attemptOfflineAll_1_1(uint32_t src, uint32_t pri) override {
    return call([&] { return service_->attemptOfflineAll_1_1(src, pri); });
  }
  Return<PasrStatus> attemptOnlineAll_1_1(uint32_t src, uint32_t pri) override {
    return call([&] { return service_->attemptOnlineAll_1_1(src, pri); });
  }
  Return<PasrStatus> stateEnter_1_1(uint32_t src, uint32_t pri, uint32_t mode) override {
    return call([&] { return service_->stateEnter_1_1(src, pri, mode); });
  }
  Return<PasrStatus> stateExit_1_1(uint32_t src) override {
    return call([&] { return service_->stateExit_1_1(src); });
  }

 private:
  const sp<IPasrManager> service_;
};

}  // namespace

// One proxy per service while any client holds it, as a client process
// keeps one proxy per remote binder.
sp<IPasrManager> through_hwbinder_pool(const sp<IPasrManager>& service) {
  if (service == nullptr || !hwbinder_pool().configured() || service->isRemote()) return service;
  static std::mutex* lock = new std::mutex();
  static auto* proxies = new std::map<const IPasrManager*, ::android::wp<IPasrManager>>();
  std::lock_guard<std::mutex> guard(*lock);
  ::android::wp<IPasrManager>& cached = (*proxies)[service.get()];
  sp<IPasrManager> proxy = cached.promote();
  if (proxy == nullptr) {
    proxy = new PasrManagerProxy(service);
    cached = proxy;
  }
  return proxy;
}

}  // namespace detail
}  // namespace pasr_host
