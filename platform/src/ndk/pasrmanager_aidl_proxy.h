#pragma once
// What a client in another process holds of the AIDL IPasrManager: each
// call runs on a thread of the service's binder pool (host/thread_pool.h).

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>

#include <memory>

namespace pasr_host {
namespace detail {

// The object behind a proxy that keeps binder, once the binder pool is set
// up; else, or for null, object itself.
std::shared_ptr<::aidl::vendor::xol::memory::pasrmanager::IPasrManager> through_binder_pool(
    const ::ndk::SpAIBinder& binder,
    const std::shared_ptr<::aidl::vendor::xol::memory::pasrmanager::IPasrManager>& object);

}  // namespace detail
}  // namespace pasr_host
