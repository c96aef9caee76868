// registerAsService(): one registry entry per interface the service has.

#include "interface_registration.h"

#include <host/service_registry.h>

#include <vector>

namespace pasr_host {
namespace detail {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;

::android::status_t register_for_chain(IBase* service, const std::string& instance) {
  if (service == nullptr || instance.empty()) return ::android::BAD_VALUE;
  const sp<IBase> held(service);
  std::vector<std::string> descriptors;
  auto status = service->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
    for (const hidl_string& descriptor : chain) descriptors.push_back(descriptor);
  });
  if (!status.isOk() || descriptors.empty()) return ::android::UNKNOWN_ERROR;
  for (const std::string& descriptor : descriptors) register_service(descriptor, instance, held);
  return ::android::OK;
}

}  // namespace detail
}  // namespace pasr_host
