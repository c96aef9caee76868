// IAllocator and IMemory: descriptors, interface chains, lookup.

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <host/service_registry.h>

namespace android {
namespace hidl {

using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

namespace allocator {
namespace V1_0 {

const char* IAllocator::descriptor("android.hidl.allocator@1.0::IAllocator");

Return<void> IAllocator::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({IAllocator::descriptor, IBase::descriptor});
  return Void();
}

Return<void> IAllocator::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IAllocator::descriptor);
  return Void();
}

Return<sp<IAllocator>> IAllocator::castFrom(const sp<IBase>& parent, bool) {
  return sp<IAllocator>(dynamic_cast<IAllocator*>(parent.get()));
}

sp<IAllocator> IAllocator::getService(const std::string& serviceName, bool) {
  return castFrom(pasr_host::find_service(descriptor, serviceName));
}

}  // namespace V1_0
}  // namespace allocator

namespace memory {
namespace V1_0 {

const char* IMemory::descriptor("android.hidl.memory@1.0::IMemory");

Return<void> IMemory::interfaceChain(interfaceChain_cb _hidl_cb) {
  _hidl_cb({IMemory::descriptor, IBase::descriptor});
  return Void();
}

Return<void> IMemory::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
  _hidl_cb(IMemory::descriptor);
  return Void();
}

}  // namespace V1_0
}  // namespace memory
}  // namespace hidl
}  // namespace android
