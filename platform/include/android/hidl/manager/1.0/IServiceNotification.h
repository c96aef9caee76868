#pragma once
// Told of each registration of a service it asked about
// (IFoo::registerForNotifications).

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceNotification : public ::android::hidl::base::V1_0::IBase {
  static const char* descriptor;

  virtual ::android::hardware::Return<void> onRegistration(
      const ::android::hardware::hidl_string& fqName, const ::android::hardware::hidl_string& name,
      bool preexisting) = 0;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android
