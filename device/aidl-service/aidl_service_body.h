#pragma once
// The AIDL service process apart from its main(), so that a host test can
// run it on a thread and call it through the service manager.

#include <driver_wait/driver_wait.h>

#include <chrono>
#include <string>

namespace pasr_aidl_service {

struct ServiceOptions {
  std::string instance = "default";
  // Also register the HIDL 1.1 instance, on the same manager (devices
  // upgraded from a release whose clients speak HIDL).
  bool hidl = false;
  // How long start-up waits for the memory-offline driver's files.
  std::chrono::milliseconds driver_timeout = pasr_driver_wait::kDriverWaitTimeout;
};

// The options of the command line: none, or --hidl. False (with the reason
// in error) for anything else.
bool parse_options(int argc, char** argv, ServiceOptions* options, std::string* error);

// Waits (up to driver_timeout) for the memory-offline driver's files,
// constructs the one manager, registers it as
// vendor.xol.memory.pasrmanager.IPasrManager/instance (and, with hidl, as
// the HIDL IPasrManager/instance), and joins the thread pool. Returns the
// process's exit status: 1 when the driver's files do not appear in time,
// when a registration fails, and when the pool ever lets the thread go, so
// that init restarts the service in every case.
// The log tag of its own lines is the HIDL service's,
// pasr_service::kServiceLogTag.
int run_aidl_service(const ServiceOptions& options);

}  // namespace pasr_aidl_service
