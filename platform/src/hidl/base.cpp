// IBase defaults.

#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

const char* IBase::descriptor("android.hidl.base@1.0::IBase");

IBase::~IBase() = default;

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({IBase::descriptor});
  return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IBase::descriptor);
  return Void();
}

Return<void> IBase::ping() { return Void(); }

Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) { return Void(); }

Return<void> IBase::setHALInstrumentation() { return Void(); }

Return<void> IBase::notifySyspropsChanged() { return Void(); }

Return<::android::sp<IBase>> IBase::castFrom(const ::android::sp<IBase>& parent, bool) {
  return parent;
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
