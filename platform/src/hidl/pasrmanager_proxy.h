#pragma once
// What a client in another process holds of IPasrManager@1.1: each call
// runs on a thread of the service's hwbinder pool (host/thread_pool.h).

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

namespace pasr_host {
namespace detail {

// The service behind a proxy once the hwbinder pool is set up; else, or for
// null, service itself.
::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager> through_hwbinder_pool(
    const ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager>& service);

}  // namespace detail
}  // namespace pasr_host
