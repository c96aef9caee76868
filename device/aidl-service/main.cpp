// vendor.xol.memory.pasrmanager-service: publishes the one manager as the
// stable AIDL vendor.xol.memory.pasrmanager.IPasrManager/default, and with
// --hidl also as the HIDL IPasrManager/default 1.1. init starts it (the .rc
// files beside this one, one per variant) and restarts it whenever it exits.

#include "aidl_service_body.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  pasr_aidl_service::ServiceOptions options;
  std::string error;
  if (!pasr_aidl_service::parse_options(argc, argv, &options, &error)) {
    fprintf(stderr, "vendor.xol.memory.pasrmanager-service: %s\n", error.c_str());
    return 2;
  }
  return pasr_aidl_service::run_aidl_service(options);
}
