// IBase defaults.

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>

#include <unistd.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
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

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
  // The platform's released hash of IBase is not known on the host.
  _hidl_cb({hidl_array<uint8_t, 32>()});
  return Void();
}

Return<bool> IBase::linkToDeath(const ::android::sp<hidl_death_recipient>& recipient, uint64_t) {
  return recipient != nullptr;
}

Return<bool> IBase::unlinkToDeath(const ::android::sp<hidl_death_recipient>& recipient) {
  return recipient != nullptr;
}

Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
  DebugInfo info{};
  info.pid = static_cast<int32_t>(getpid());
  info.ptr = 0;
  info.arch = sizeof(void*) == 8 ? DebugInfo::Architecture::IS_64BIT
                                 : DebugInfo::Architecture::IS_32BIT;
  _hidl_cb(info);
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

namespace manager {
namespace V1_0 {
const char* IServiceNotification::descriptor("android.hidl.manager@1.0::IServiceNotification");
}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android
