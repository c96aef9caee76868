#include "tests/support/aidl_version1.h"

#include <android/binder_stability.h>

namespace pasr_test {

Version1::ScopedAStatus Version1::stateEnterLease(Src, Pri, State, std::shared_ptr<Lease>*) {
  return ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

Version1::ScopedAStatus Version1::getInterfaceVersion(int32_t* r) {
  *r = 1;
  return ScopedAStatus::ok();
}

// The frozen version 1's hash.
Version1::ScopedAStatus Version1::getInterfaceHash(std::string* r) {
  *r = "c6808c65d7797c5c2c02cb469566475e80827370";
  return ScopedAStatus::ok();
}

// A device's service binder is of VINTF stability, as its manifest declares.
::ndk::SpAIBinder Version1::createBinder() {
  ::ndk::SpAIBinder binder = ::ndk::internal::new_local_binder(ref<::ndk::ICInterface>(), descriptor);
  AIBinder_markVintfStability(binder.get());
  return binder;
}

}  // namespace pasr_test
