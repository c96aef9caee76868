#define LOG_TAG "pasrmanager-service"

#include "service_body.h"

#include <driver_wait/driver_wait.h>
#include <pasrmanager/PasrManager.h>
#include <hidl/HidlTransportSupport.h>
#include <log/log.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace pasr_service {

const char kServiceLogTag[] = LOG_TAG;

int run_service(const std::string& instance, std::chrono::milliseconds driver_timeout) {
  using ::vendor::xol::memory::pasrmanager::V1_0::implementation::PasrManager;
  using ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager;

  // Start-up reads the driver's files once: without them it would fail for
  // the life of the process. Exiting lets init start the service again.
  if (!pasr_driver_wait::wait_for_driver_files(LOG_TAG, driver_timeout)) {
    ALOGE("The memory-offline driver is not ready: exiting");
    return 1;
  }

  ::android::hardware::configureRpcThreadpool(pasr_service::kBinderThreads, true /* callerWillJoin */);

  // A failed start-up still serves: every method then answers as for an
  // absent manager, which clients can tell from their results.
  const ::android::sp<IPasrManager> service = new PasrManager();
  if (!register_hidl_service(service, instance)) return 1;

  ::android::hardware::joinRpcThreadpool();
  ALOGE("The thread pool let go of the service thread");
  return 1;
}

bool register_hidl_service(const ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager>& service,
                           const std::string& instance) {
  const ::android::status_t status = service->registerAsService(instance);
  if (status != ::android::OK) {
    ALOGE("Could not register IPasrManager/%s: status %d", instance.c_str(), status);
    return false;
  }
  ALOGI("IPasrManager/%s registered", instance.c_str());
  return true;
}

}  // namespace pasr_service
