#pragma once
// The service process apart from its main(), so that a host test can run it
// on a thread and call it through IPasrManager::getService().

#include <driver_wait/driver_wait.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>
#include <utils/StrongPointer.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace pasr_service {

// The log tag of the service process's own lines.
extern const char kServiceLogTag[];

// Threads of each binder pool the service serves on, the joining main
// thread included. Requests run one at a time and each waits on the thread
// that delivered it; queries never wait. Five: one request running, one
// waiting for each of the other three request sources, and one left over,
// so that a query is delivered even while every source has a request in
// flight. Threads past the first are started only when calls need them.
constexpr size_t kBinderThreads = 5;

// Waits (up to driver_timeout) for the memory-offline driver's files, sets
// up a thread pool of kBinderThreads, constructs the one PasrManager, registers it
// as IPasrManager/instance (the 1.1 object serves 1.0 clients too) and joins
// the pool. Returns the process's exit status: 1 when the driver's files do
// not appear in time, when the registration fails, and when the pool ever
// lets the thread go, so that init restarts the service in every case.
int run_service(const std::string& instance,
                std::chrono::milliseconds driver_timeout = pasr_driver_wait::kDriverWaitTimeout);

// Registers service as IPasrManager/instance and logs the outcome; false
// when the registration failed.
bool register_hidl_service(const ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager>& service,
                           const std::string& instance);

}  // namespace pasr_service
