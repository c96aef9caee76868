#pragma once
// Host stand-in of the NDK backend's header for the AIDL interface
// vendor.xol.memory.pasrmanager.IPasrStateLease (version 2 of the package),
// in the shape the aidl compiler gives it. Every interface of the package
// carries the package's version and hash.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::vendor::xol::memory::pasrmanager {

class IPasrStateLease : public ::ndk::ICInterface {
 public:
  static const char* descriptor;
  IPasrStateLease();
  virtual ~IPasrStateLease();

  static inline const int32_t version = 2;
  static inline const std::string hash = "f8745e3ba96235c31bd9473cc49190e97f942f7d";

  // The interface a binder carries, or null for a null binder or one of
  // another interface.
  static std::shared_ptr<IPasrStateLease> fromBinder(const ::ndk::SpAIBinder& binder);

  virtual ::ndk::ScopedAStatus release() = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
