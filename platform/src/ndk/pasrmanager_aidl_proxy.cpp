// The proxy of the NDK backend (BpPasrManager) on the host: one thread of
// the binder pool held for each call. A method added to the interface gets
// its line here.

#include "pasrmanager_aidl_proxy.h"

#include <host/thread_pool.h>

#include <map>
#include <mutex>

namespace pasr_host {
namespace detail {

namespace {

using namespace ::aidl::vendor::xol::memory::pasrmanager;
using ::ndk::ScopedAStatus;

// Makes calls on an in-process IPasrManager go through the binder pool as calls to a remote one
// would. Each interface method wraps the same method of the real object in a lambda and passes it
// to call(), which runs it through call_on with the shared binder_pool(). through_binder_pool
// decides whether a client gets such a proxy or the bare object, and caches proxies so that
// clients of one object share one.
class BpPasrManager : public IPasrManager {
 public:
  // Keeps strong references to both, so the object's address, which is the cache key, cannot be
  // reused while the proxy lives.
  BpPasrManager(const ::ndk::SpAIBinder& binder, const std::shared_ptr<IPasrManager>& object)
      : binder_(binder), object_(object) {}

  ::ndk::SpAIBinder asBinder() override { return binder_; }
  // Answers as a remote proxy would, although the object is in this process; AIBinder_isRemote on
  // the same binder still says false.
  bool isRemote() override { return true; }

  ScopedAStatus attemptOffline(PasrSrc src, PasrPriority pri, PasrStatus* r) override {
    // The lambda refers to this frame's arguments and writes through r, so it must have finished
    // by the time call() returns. The methods below depend on the same rule.
    return call([&] { return object_->attemptOffline(src, pri, r); });
  }
  ScopedAStatus attemptOnline(PasrSrc src, PasrPriority pri, PasrStatus* r) override {
    return call([&] { return object_->attemptOnline(src, pri, r); });
  }
  ScopedAStatus attemptOfflineAll(PasrSrc src, PasrPriority pri, PasrStatus* r) override {
    return call([&] { return object_->attemptOfflineAll(src, pri, r); });
  }
  ScopedAStatus attemptOnlineAll(PasrSrc src, PasrPriority pri, PasrStatus* r) override {
    return call([&] { return object_->attemptOnlineAll(src, pri, r); });
  }
  ScopedAStatus getPasrInfo(PasrInfo* r) override {
    return call([&] { return object_->getPasrInfo(r); });
  }
  ScopedAStatus getOnlineCount(int32_t* r) override {
    return call([&] { return object_->getOnlineCount(r); });
  }
  ScopedAStatus getOfflineCount(int32_t* r) override {
    return call([&] { return object_->getOfflineCount(r); });
  }
  ScopedAStatus stateEnter(PasrSrc src, PasrPriority pri, PasrState mode, PasrStatus* r) override {
    return call([&] { return object_->stateEnter(src, pri, mode, r); });
  }
  ScopedAStatus stateExit(PasrSrc src, PasrStatus* r) override {
    return call([&] { return object_->stateExit(src, r); });
  }
  ScopedAStatus getSegmentAllocatedMem(int32_t segment, int32_t* r) override {
    return call([&] { return object_->getSegmentAllocatedMem(segment, r); });
  }
  ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>* r) override {
    return call([&] { return object_->getSegmentAllocatedMemAll(r); });
  }
  ScopedAStatus stateEnterLease(PasrSrc src, PasrPriority pri, PasrState mode,
                                std::shared_ptr<IPasrStateLease>* r) override {
    // The lease comes back as the object made it, with no wrapper, so only its creation goes
    // through the pool here.
    return call([&] { return object_->stateEnterLease(src, pri, mode, r); });
  }
  ScopedAStatus getInterfaceVersion(int32_t* r) override {
    // Version and hash queries use the pool as well, like the other calls.
    return call([&] { return object_->getInterfaceVersion(r); });
  }
  ScopedAStatus getInterfaceHash(std::string* r) override {
    return call([&] { return object_->getInterfaceHash(r); });
  }

 private:
  // Static because it needs no proxy state: proxies of different objects draw on the same pool.
  template <typename Method>
  static ScopedAStatus call(Method method) {
    return call_on(binder_pool(), method);
  }

  const ::ndk::SpAIBinder binder_;
  const std::shared_ptr<IPasrManager> object_;
};

}  // namespace

std::shared_ptr<IPasrManager> through_binder_pool(const ::ndk::SpAIBinder& binder,
                                                  const std::shared_ptr<IPasrManager>& object) {
  // Decided at each request. A client that got the bare object before the pool was configured
  // keeps calling it directly.
  if (object == nullptr || !binder_pool().configured()) return object;
  // One proxy per object while any client holds it, as for a remote binder.
  static std::mutex* lock = new std::mutex();
  // Weak values, so the cache alone keeps neither a proxy nor its object alive.
  static auto* proxies = new std::map<const IPasrManager*, std::weak_ptr<IPasrManager>>();
  // Covers lookup and creation together, so two clients asking at once get the same proxy.
  std::lock_guard<std::mutex> guard(*lock);
  // A first request inserts an empty weak_ptr, which locks to null just as an expired one does;
  // both cases lead to a new proxy. A new object at a dead one's address finds such an expired
  // entry, since a live proxy would have kept the old object alive.
  std::weak_ptr<IPasrManager>& cached = (*proxies)[object.get()];
  std::shared_ptr<IPasrManager> proxy = cached.lock();
  if (proxy == nullptr) {
    // The binder is used only here; on a cache hit the proxy keeps the one it was made with.
    proxy = ::ndk::SharedRefBase::make<BpPasrManager>(binder, object);
    cached = proxy;
  }
  return proxy;
}

}  // namespace detail
}  // namespace pasr_host
