#pragma once
// Inside the platform library: what registerAsService() of every generated
// interface does.

#include <android/hidl/base/1.0/IBase.h>
#include <utils/Errors.h>

#include <string>

namespace pasr_host {
namespace detail {

// Registers service under instance for each descriptor of its
// interfaceChain. BAD_VALUE for an empty instance name or a null service.
::android::status_t register_for_chain(::android::hidl::base::V1_0::IBase* service,
                                       const std::string& instance);

}  // namespace detail
}  // namespace pasr_host
