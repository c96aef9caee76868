#pragma once
// Host stand-in of the NDK backend's client header for
// vendor.xol.memory.pasrmanager.IPasrStateLease: a lease held through its
// binder, as another process holds it. On the host the binder is local and
// a call runs the object's method in the caller's thread; the proxy's
// reference is a strong reference to the binder, so the object lives while
// a proxy does, and dropping the last one destroys it as a holder's death
// does on a device.

#include <aidl/vendor/xol/memory/pasrmanager/IPasrStateLease.h>

#include <android/binder_ibinder.h>

namespace aidl::vendor::xol::memory::pasrmanager {

class BpPasrStateLease : public ::ndk::BpCInterface<IPasrStateLease> {
 public:
  explicit BpPasrStateLease(const ::ndk::SpAIBinder& binder);
  virtual ~BpPasrStateLease();

  ::ndk::ScopedAStatus release() override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
