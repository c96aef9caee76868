// vendor.xol.memory.pasrmanager@1.1::IPasrManager: identity and lookup.

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <host/service_registry.h>

#include "interface_registration.h"

namespace vendor {
namespace xol {
namespace memory {
namespace pasrmanager {
namespace V1_1 {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

const char* IPasrManager::descriptor("vendor.xol.memory.pasrmanager@1.1::IPasrManager");

Return<void> IPasrManager::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({IPasrManager::descriptor, V1_0::IPasrManager::descriptor, IBase::descriptor});
  return Void();
}

Return<void> IPasrManager::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IPasrManager::descriptor);
  return Void();
}

Return<sp<IPasrManager>> IPasrManager::castFrom(const sp<IPasrManager>& parent, bool) {
  return parent;
}

Return<sp<IPasrManager>> IPasrManager::castFrom(const sp<V1_0::IPasrManager>& parent, bool) {
  return sp<IPasrManager>(dynamic_cast<IPasrManager*>(parent.get()));
}

Return<sp<IPasrManager>> IPasrManager::castFrom(const sp<IBase>& parent, bool) {
  return sp<IPasrManager>(dynamic_cast<IPasrManager*>(parent.get()));
}

sp<IPasrManager> IPasrManager::tryGetService(const std::string& serviceName, bool) {
  return castFrom(pasr_host::find_service(descriptor, serviceName));
}

sp<IPasrManager> IPasrManager::getService(const std::string& serviceName, bool getStub) {
  return tryGetService(serviceName, getStub);
}

::android::status_t IPasrManager::registerAsService(const std::string& serviceName) {
  return pasr_host::detail::register_for_chain(this, serviceName);
}

}  // namespace V1_1
}  // namespace pasrmanager
}  // namespace memory
}  // namespace xol
}  // namespace vendor
