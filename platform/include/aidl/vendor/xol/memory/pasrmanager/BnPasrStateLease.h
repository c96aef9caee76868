#pragma once
// Host stand-in of the NDK backend's server header for
// vendor.xol.memory.pasrmanager.IPasrStateLease: the base class of the
// service's lease. Its binder is marked with VINTF stability.

#include <aidl/vendor/xol/memory/pasrmanager/IPasrStateLease.h>

#include <android/binder_ibinder.h>

namespace aidl::vendor::xol::memory::pasrmanager {

class BnPasrStateLease : public ::ndk::BnCInterface<IPasrStateLease> {
 public:
  BnPasrStateLease();
  virtual ~BnPasrStateLease();

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
