// vendor.xol.memory.pasrmanager@1.0::IPasrManager: what the generated
// header declares and the generated sources define on a device (identity,
// the reserved methods, lookup and registration), over the host's registry.

#include <vendor/xol/memory/pasrmanager/1.0/IPasrManager.h>

#include <host/service_registry.h>

#include "interface_registration.h"
#include "pasrmanager_proxy.h"
#include "released_hashes.h"

namespace vendor {
namespace xol {
namespace memory {
namespace pasrmanager {
namespace V1_0 {

using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

const char* IPasrManager::descriptor("vendor.xol.memory.pasrmanager@1.0::IPasrManager");

Return<void> IPasrManager::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({IPasrManager::descriptor, IBase::descriptor});
  return Void();
}

Return<void> IPasrManager::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
  return IBase::debug(fd, options);
}

Return<void> IPasrManager::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IPasrManager::descriptor);
  return Void();
}

Return<void> IPasrManager::getHashChain(getHashChain_cb _hidl_cb) {
  _hidl_cb({pasr_host::detail::released_hash(IPasrManager::descriptor),
            pasr_host::detail::released_hash(IBase::descriptor)});
  return Void();
}

Return<void> IPasrManager::setHALInstrumentation() { return IBase::setHALInstrumentation(); }

Return<bool> IPasrManager::linkToDeath(const sp<hidl_death_recipient>& recipient,
                                       uint64_t cookie) {
  return IBase::linkToDeath(recipient, cookie);
}

Return<void> IPasrManager::ping() { return IBase::ping(); }

Return<void> IPasrManager::getDebugInfo(getDebugInfo_cb _hidl_cb) {
  return IBase::getDebugInfo(_hidl_cb);
}

Return<void> IPasrManager::notifySyspropsChanged() { return IBase::notifySyspropsChanged(); }

Return<bool> IPasrManager::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
  return IBase::unlinkToDeath(recipient);
}

Return<sp<IPasrManager>> IPasrManager::castFrom(const sp<IPasrManager>& parent, bool) {
  return parent;
}

Return<sp<IPasrManager>> IPasrManager::castFrom(const sp<IBase>& parent, bool) {
  return sp<IPasrManager>(dynamic_cast<IPasrManager*>(parent.get()));
}

// A 1.1 service through the pool, as the clients of both versions reach it.
sp<IPasrManager> IPasrManager::tryGetService(const std::string& serviceName, bool) {
  const sp<IBase> found = pasr_host::find_service(descriptor, serviceName);
  const sp<V1_1::IPasrManager> v1_1 = V1_1::IPasrManager::castFrom(found);
  if (v1_1 != nullptr) return pasr_host::detail::through_hwbinder_pool(v1_1);
  return castFrom(found);
}

sp<IPasrManager> IPasrManager::getService(const std::string& serviceName, bool getStub) {
  return tryGetService(serviceName, getStub);
}

::android::status_t IPasrManager::registerAsService(const std::string& serviceName) {
  return pasr_host::detail::register_for_chain(this, serviceName);
}

bool IPasrManager::registerForNotifications(
    const std::string&, const sp<::android::hidl::manager::V1_0::IServiceNotification>&) {
  return false;  // the host's registry sends no notifications
}

}  // namespace V1_0
}  // namespace pasrmanager
}  // namespace memory
}  // namespace xol
}  // namespace vendor
