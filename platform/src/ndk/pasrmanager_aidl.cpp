// What the NDK backend generates for vendor.xol.memory.pasrmanager, on the
// host: descriptors, fromBinder() over local binders (through the proxy once
// the binder pool is set up), and the server base.

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrManager.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrInfo.h>

#include <android/binder_stability.h>

#include <cstring>

#include "pasrmanager_aidl_proxy.h"

namespace aidl::vendor::xol::memory::pasrmanager {

const char* IPasrManager::descriptor = "vendor.xol.memory.pasrmanager.IPasrManager";
const char* PasrInfo::descriptor = "vendor.xol.memory.pasrmanager.PasrInfo";

IPasrManager::IPasrManager() = default;
IPasrManager::~IPasrManager() = default;

std::shared_ptr<IPasrManager> IPasrManager::fromBinder(const ::ndk::SpAIBinder& binder) {
  const char* carried = ::ndk::internal::local_binder_descriptor(binder.get());
  if (carried == nullptr || strcmp(carried, descriptor) != 0) return nullptr;
  return pasr_host::detail::through_binder_pool(
      binder, std::static_pointer_cast<IPasrManager>(::ndk::ICInterface::asInterface(binder.get())));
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

::ndk::SpAIBinder BnPasrManager::createBinder() {
  ::ndk::SpAIBinder binder = ::ndk::internal::new_local_binder(ref<::ndk::ICInterface>(), descriptor);
  AIBinder_markVintfStability(binder.get());
  return binder;
}

}  // namespace aidl::vendor::xol::memory::pasrmanager
