#pragma once
// Host stand-in of the NDK backend's server header for
// vendor.xol.memory.pasrmanager.IPasrManager: the base class of the
// service's implementation. Its binder is marked with VINTF stability.

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>

#include <android/binder_ibinder.h>

namespace aidl::vendor::xol::memory::pasrmanager {

class BnPasrManager : public ::ndk::BnCInterface<IPasrManager> {
 public:
  BnPasrManager();
  virtual ~BnPasrManager();

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
