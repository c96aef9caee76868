/*
 * Runs the AIDL service body inside the test's own process and controls it from the test's thread.
 * A test first resets the service managers, then starts the body, and finally stops it through the
 * same future. Start-up is detected by polling the service managers, since the body itself blocks
 * once it has joined the pool.
 */
#include "tests/aidl/aidl_service.h"

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <host/service_registry.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <chrono>

namespace pasr_test {

const char kAidlInstance[] = "vendor.xol.memory.pasrmanager.IPasrManager/default";

void reset_service_managers(bool with_hidl) {
  pasr_host::reset_service_registry();
  pasr_host::reset_binder_service_manager();
  const std::string fragment = std::string(PASR_SOURCE_DIR) + "/device/aidl-service/vendor.xol.memory.pasrmanager-service" +
                               (with_hidl ? "-hidl" : "") + ".xml";
  // Declaring comes last, because the resets above would wipe the declaration.
  pasr_host::declare_vintf_manifest(fragment);
}

bool start_body(const pasr_aidl_service::ServiceOptions& options, std::future<int>* body) {
  *body = std::async(std::launch::async, [options] { return pasr_aidl_service::run_aidl_service(options); });
  const auto registered = [&options] {
    const ndk::SpAIBinder aidl(AServiceManager_checkService(kAidlInstance));
    return aidl.get() != nullptr &&
           (!options.hidl || vendor::xol::memory::pasrmanager::V1_1::IPasrManager::getService() != nullptr);
  };
  // A body whose pool was let go before returns right after registering.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (registered()) return true;
    // The second look covers a body that registered and ended between the first look and this
    // wait.
    if (body->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return registered();
  }
  return false;
}

int stop_body(std::future<int>& body) {
  pasr_host::stop_rpc_threadpool();
  if (body.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return -1;
  // get() empties the future, so each start allows one stop.
  return body.get();
}

}  // namespace pasr_test
