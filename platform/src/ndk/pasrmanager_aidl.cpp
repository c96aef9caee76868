// What the NDK backend generates for vendor.xol.memory.pasrmanager, on the
// host: descriptors, fromBinder() over local binders, and the server base.

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrManager.h>
#include <aidl/vendor/xol/memory/pasrmanager/BnPasrStateLease.h>
#include <aidl/vendor/xol/memory/pasrmanager/BpPasrStateLease.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrInfo.h>

#include <android/binder_stability.h>

#include <cstring>

namespace aidl::vendor::xol::memory::pasrmanager {

// Ties interfaces to local binders by descriptor. The server bases create binders that carry their
// interface's descriptor and VINTF mark, and fromBinder compares that descriptor before casting
// the served object back to the interface. BpPasrStateLease keeps only a binder and repeats that
// lookup for each call through transact. The descriptor strings are therefore what every cast here
// relies on, and two interfaces must not share one.
const char* IPasrManager::descriptor = "vendor.xol.memory.pasrmanager.IPasrManager";
const char* PasrInfo::descriptor = "vendor.xol.memory.pasrmanager.PasrInfo";
const char* IPasrStateLease::descriptor = "vendor.xol.memory.pasrmanager.IPasrStateLease";

namespace {

template <typename Interface>
std::shared_ptr<Interface> local_interface(const ::ndk::SpAIBinder& binder) {
  const char* carried = ::ndk::internal::local_binder_descriptor(binder.get());
  // A null binder yields a null descriptor and ends here, before strcmp could read it. A lease
  // binder passed to IPasrManager::fromBinder also gives null, because the two descriptors differ.
  if (carried == nullptr || strcmp(carried, Interface::descriptor) != 0) return nullptr;
  // The cast checks nothing at run time; the matching descriptor is what makes it valid. The
  // result shares ownership of the served object.
  return std::static_pointer_cast<Interface>(::ndk::ICInterface::asInterface(binder.get()));
}

// Interface must be one that object really implements: the descriptor recorded here is what
// local_interface later trusts for its cast.
template <typename Interface>
::ndk::SpAIBinder vintf_binder(const std::shared_ptr<::ndk::ICInterface>& object) {
  ::ndk::SpAIBinder binder = ::ndk::internal::new_local_binder(object, Interface::descriptor);
  // Marked before the binder is handed out, since the flag is a plain field that no lock guards.
  AIBinder_markVintfStability(binder.get());
  return binder;
}

}  // namespace

IPasrManager::IPasrManager() = default;
IPasrManager::~IPasrManager() = default;

std::shared_ptr<IPasrManager> IPasrManager::fromBinder(const ::ndk::SpAIBinder& binder) {
  // Gives the served object itself, not a proxy, so calls through this result take no binder pool
  // thread; through_binder_pool adds that.
  return local_interface<IPasrManager>(binder);
}

BnPasrManager::BnPasrManager() = default;
BnPasrManager::~BnPasrManager() = default;

::ndk::ScopedAStatus BnPasrManager::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = IPasrManager::version;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BnPasrManager::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = IPasrManager::hash;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::SpAIBinder BnPasrManager::createBinder() { return vintf_binder<IPasrManager>(ref<::ndk::ICInterface>()); }

IPasrStateLease::IPasrStateLease() = default;
IPasrStateLease::~IPasrStateLease() = default;

std::shared_ptr<IPasrStateLease> IPasrStateLease::fromBinder(const ::ndk::SpAIBinder& binder) {
  return local_interface<IPasrStateLease>(binder);
}

BnPasrStateLease::BnPasrStateLease() = default;
BnPasrStateLease::~BnPasrStateLease() = default;

::ndk::ScopedAStatus BnPasrStateLease::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = IPasrStateLease::version;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus BnPasrStateLease::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = IPasrStateLease::hash;
  return ::ndk::ScopedAStatus::ok();
}

::ndk::SpAIBinder BnPasrStateLease::createBinder() {
  // The binder stores this reference, so the lease object lives at least until the binder's last
  // strong reference is dropped.
  return vintf_binder<IPasrStateLease>(ref<::ndk::ICInterface>());
}

// The proxy's "transaction": the method of the object its binder serves.
BpPasrStateLease::BpPasrStateLease(const ::ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpPasrStateLease::~BpPasrStateLease() = default;

namespace {

template <typename Call>
::ndk::ScopedAStatus transact(const ::ndk::SpAIBinder& binder, Call call) {
  // Looked up anew for each call, and held in a local so that the object outlives the call even if
  // other references go meanwhile.
  std::shared_ptr<IPasrStateLease> served = local_interface<IPasrStateLease>(binder);
  // A null binder or one of another interface is reported as a status; the call does not run and
  // its out parameters stay untouched.
  if (served == nullptr) return ::ndk::ScopedAStatus::fromStatus(STATUS_BAD_TYPE);
  return call(*served);
}

}  // namespace

::ndk::ScopedAStatus BpPasrStateLease::release() {
  // Runs on the caller's own thread: unlike BpPasrManager, transact takes no thread from the pool.
  return transact(asBinder(), [](IPasrStateLease& served) { return served.release(); });
}

::ndk::ScopedAStatus BpPasrStateLease::getInterfaceVersion(int32_t* _aidl_return) {
  // Capturing by reference is fine because transact runs the lambda before it returns.
  return transact(asBinder(), [&](IPasrStateLease& served) { return served.getInterfaceVersion(_aidl_return); });
}

::ndk::ScopedAStatus BpPasrStateLease::getInterfaceHash(std::string* _aidl_return) {
  return transact(asBinder(), [&](IPasrStateLease& served) { return served.getInterfaceHash(_aidl_return); });
}

}  // namespace aidl::vendor::xol::memory::pasrmanager
