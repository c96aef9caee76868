#define LOG_TAG "pasrmanager-service"

#include "aidl_service_body.h"

#include "service_body.h"

#include <driver_wait/driver_wait.h>
#include <pasrmanager/AidlPasrManager.h>
#include <pasrmanager/PasrManager.h>

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <hidl/HidlTransportSupport.h>
#include <log/log.h>
#include <utils/StrongPointer.h>

#include <cstring>
#include <memory>

namespace pasr_aidl_service {

namespace {

using ::vendor::xol::memory::pasrmanager::V1_0::implementation::AidlPasrManager;
using ::vendor::xol::memory::pasrmanager::V1_0::implementation::PasrManager;

struct Faces {
  std::shared_ptr<AidlPasrManager> aidl;
  ::android::sp<PasrManager> hidl;  // null unless the HIDL instance is served too
};

// Start-up of the one manager begins here, once the memory-offline driver's
// files exist: start-up reads them once, and without them would fail for
// the life of the process. False when they do not come in time; exiting
// then lets init start the service again. A failed start-up still serves:
// every method then answers as for an absent manager.
bool start_manager(const ServiceOptions& options, Faces* faces) {
  if (!pasr_driver_wait::wait_for_driver_files(LOG_TAG, options.driver_timeout)) {
    ALOGE("The memory-offline driver is not ready: exiting");
    return false;
  }
  if (options.hidl) {
    faces->hidl = new PasrManager();
    faces->aidl = ::ndk::SharedRefBase::make<AidlPasrManager>(faces->hidl);
  } else {
    faces->aidl = ::ndk::SharedRefBase::make<AidlPasrManager>();
  }
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, ServiceOptions* options, std::string* error) {
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "--hidl") == 0) {
      options->hidl = true;
    } else {
      *error = "unknown argument (the only one is --hidl)";
      return false;
    }
  }
  return true;
}

int run_aidl_service(const ServiceOptions& options) {
  Faces faces;
  if (!start_manager(options, &faces)) return 1;

  // Each pool kBinderThreads strong: binder's count is of the threads it
  // starts on demand, besides the one that joins or that startThreadPool
  // starts.
  ABinderProcess_setThreadPoolMaxThreadCount(pasr_service::kBinderThreads - 1);
  if (options.hidl) ::android::hardware::configureRpcThreadpool(pasr_service::kBinderThreads, true /* callerWillJoin */);

  const std::string name = AidlPasrManager::makeServiceName(options.instance);
  const binder_exception_t added = AServiceManager_addService(faces.aidl->asBinder().get(), name.c_str());
  if (added != EX_NONE) {
    ALOGE("Could not register %s: exception %d", name.c_str(), added);
    return 1;
  }
  ALOGI("%s registered", name.c_str());

  if (faces.hidl != nullptr) {
    if (!pasr_service::register_hidl_service(faces.hidl, options.instance)) return 1;
    ABinderProcess_startThreadPool();  // binder's first thread; this one serves hwbinder
    ::android::hardware::joinRpcThreadpool();
  } else {
    ABinderProcess_joinThreadPool();
  }
  ALOGE("The thread pool let go of the service thread");
  return 1;
}

}  // namespace pasr_aidl_service
