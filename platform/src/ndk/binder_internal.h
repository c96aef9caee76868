#pragma once
// Inside the platform library: what the service manager asks of a binder.

#include <android/binder_ibinder.h>

namespace ndk {
namespace internal {

// Whether the binder was marked with VINTF stability.
bool is_vintf_stable(const AIBinder* binder);

}  // namespace internal
}  // namespace ndk

namespace pasr_host {
namespace detail {

// The binder pool as before any ABinderProcess_ call.
void reset_binder_process();

}  // namespace detail
}  // namespace pasr_host
