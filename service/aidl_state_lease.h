#pragma once
// A source's state held by a client through a binder object, the AIDL
// IPasrStateLease: it is left once, on release() or when the object is
// destroyed. The service keeps no reference to a lease it gave out, so the
// object lives exactly as long as its holder's references; on a device a
// dying holder's references are dropped by the kernel, the lease's binder
// is destroyed in the service, and with it the lease. (A service cannot be
// told of the death of a process that holds one of its own objects:
// AIBinder_linkToDeath on a local binder fails.)

#include <aidl/vendor/xol/memory/pasrmanager/IPasrStateLease.h>

#include <cstdint>
#include <memory>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// Enters the state as __stateEnter does, log lines included; the lease that
// holds it, or null when the state was not entered. The caller holds the
// service lock, and must not hold it when it drops a lease: a lease's end
// takes it.
std::shared_ptr<::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease> enter_state_by_lease(uint32_t src,
                                                                                               uint32_t pri,
                                                                                               uint32_t mode);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
