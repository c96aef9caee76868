// The service process's body on a thread, over the simulated phone: 1.0 and
// 1.1 clients reach the one PasrManager through getService(), and the body
// ends with a non-zero status whenever it stops serving.

#include "device/service/service_body.h"

#include "client.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <host/log_capture.h>
#include <host/service_registry.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using namespace pasr_test;
namespace V1_0 = vendor::xol::memory::pasrmanager::V1_0;
namespace V1_1 = vendor::xol::memory::pasrmanager::V1_1;
using V1_0::PasrPriority;
using V1_0::PasrSrc;
using V1_0::PasrStatus;

namespace {

// The service's own lines, "<L> <message>".
std::vector<std::string> service_lines(pasr_host::LogCapture& log) {
  return pasr_test::take_lines(log, pasr_service::kServiceLogTag);
}

android::sp<V1_1::IPasrManager> wait_for_service(std::future<int>& body) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    android::sp<V1_1::IPasrManager> service = V1_1::IPasrManager::getService();
    if (service != nullptr) return service;
    // A body whose pool was let go in an earlier test registers and returns
    // at once: its registration is what counts.
    if (body.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
      return V1_1::IPasrManager::getService();
  }
  return nullptr;
}

}  // namespace

TEST(ServiceBody, ServesOneManagerToBothVersionsUntilThePoolLetsGo) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::reset_service_registry();
  pasr_host::LogCapture log;

  std::future<int> body = std::async(std::launch::async, [] { return pasr_service::run_service("default"); });
  const android::sp<V1_1::IPasrManager> v1_1 = wait_for_service(body);
  ASSERT_NE(v1_1, nullptr) << "the body never registered";
  const android::sp<V1_0::IPasrManager> v1_0 = V1_0::IPasrManager::getService();
  ASSERT_NE(v1_0, nullptr) << "registering the 1.1 object must serve 1.0 clients too";
  EXPECT_EQ(v1_0.get(), static_cast<V1_0::IPasrManager*>(v1_1.get()));

  // The body is still joined while clients call.
  EXPECT_EQ(body.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  V1_0::PasrInfo info = {};
  ASSERT_TRUE(v1_0->getPasrInfo([&](const V1_0::PasrInfo& delivered) { info = delivered; }).isOk());
  EXPECT_EQ(info.numSegments, 8u);
  EXPECT_EQ(info.segmentSize, 512u);

  EXPECT_EQ(static_cast<PasrStatus>(v1_0->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW)),
            PasrStatus::PASR_OFFLINED);
  // A 1.0 client may not speak as PERF_SERVICE; the 1.1 form lets it.
  EXPECT_EQ(static_cast<PasrStatus>(v1_0->attemptOffline(PasrSrc::PERF_SERVICE, PasrPriority::LOW)),
            PasrStatus::PASR_ERROR);
  EXPECT_EQ(static_cast<PasrStatus>(v1_1->attemptOffline_1_1(2, 1)), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(static_cast<uint32_t>(v1_1->getOfflineCount()), 2u);
  EXPECT_EQ(static_cast<uint32_t>(v1_0->getOnlineCount()), 6u);
  EXPECT_EQ(sim.state()["counters"]["offlined"], 8u);  // two segments of four blocks

  pasr_host::stop_rpc_threadpool();
  ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(body.get(), 1);
  EXPECT_EQ(service_lines(log), (std::vector<std::string>{
                                    "I IPasrManager/default registered",
                                    "E The thread pool let go of the service thread",
                                }));
}

TEST(ServiceBody, FailedRegistrationEndsWithoutJoining) {
  reset_process_state();
  SysrootTree tree;  // the driver but no blocks: start-up fails, and the service is still offered
  tree.granule(512_MiB).install();
  pasr_host::LogCapture log;

  std::future<int> body = std::async(std::launch::async, [] { return pasr_service::run_service(""); });
  ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the body joined the pool";
  EXPECT_EQ(body.get(), 1);
  EXPECT_EQ(service_lines(log), (std::vector<std::string>{"E Could not register IPasrManager/: status -22"}));
  EXPECT_EQ(V1_1::IPasrManager::getService(""), nullptr);
}

// Every method command, and one bad line, as pasr-client sends them through
// getService() to the service body and as pasrctl runs them on its own
// manager, each on a fresh mount of the same phone: the same lines.
TEST(ClientSession, SameLinesAsPasrctlOnTheSameDevice) {
  const std::string session =
      "getPasrInfo\n"
      "attemptOffline PSI_SERVICE LOW\n"
      "attemptOffline_1_1 2 1\n"
      "getOnlineCount\n"
      "getOfflineCount\n"
      "getSegmentAllocatedMem 0\n"
      "getSegmentAllocatedMemAll\n"
      "stateEnter POWER_SERVICE CRITICAL ONLINE\n"
      "attemptOffline 0 1\n"
      "stateExit POWER_SERVICE\n"
      "stateEnter_1_1 2 1 1\n"
      "attemptOnline PSI_SERVICE LOW\n"
      "stateExit_1_1 2\n"
      "attemptOnline_1_1 3 1\n"
      "getSegmentAllocatedMem x\n"
      "attemptOfflineAll_1_1 0 1\n"
      "attemptOnlineAll POWER_SERVICE LOW\n"
      "attemptOfflineAll PSI_SERVICE LOW\n"
      "attemptOnlineAll_1_1 1 1\n";

  reset_process_state();
  SimMount local_sim;
  PASR_START_SIM(local_sim, DeviceJson::phone());
  const ToolRun local = run_tool(PASRCTL_PATH, {"--sysroot", local_sim.root()}, session);
  ASSERT_EQ(local.exit_status, 2) << local.err;
  local_sim.stop();

  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  // A body of an earlier test left its registration: wait for this one's.
  pasr_host::reset_service_registry();
  pasr_host::LogCapture log;
  std::future<int> body = std::async(std::launch::async, [] { return pasr_service::run_service("default"); });
  ASSERT_NE(wait_for_service(body), nullptr);

  pasr_client::Client client(pasrctl::Options{});
  std::istringstream in(session);
  std::ostringstream out, err;
  EXPECT_EQ(client.run_session(in, out, err), 2);
  const std::vector<std::string> lines = split_lines(out.str());
  EXPECT_EQ(lines, split_lines(local.out));
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 8 minFree 200");
  EXPECT_EQ(lines[1], "attemptOffline = 1 PASR_OFFLINED");
  EXPECT_EQ(lines[8], "attemptOffline = -10 PASR_ERROR");  // the critical online state's veto

  // The bad line is named alike, each tool under its own name.
  std::vector<std::string> local_errors;
  for (const std::string& line : split_lines(local.err)) {
    if (line.rfind("pasrctl: ", 0) == 0) local_errors.push_back(line.substr(9));
  }
  std::vector<std::string> client_errors;
  for (const std::string& line : split_lines(err.str())) {
    ASSERT_EQ(line.rfind("pasr-client: ", 0), 0u) << line;
    client_errors.push_back(line.substr(13));
  }
  EXPECT_EQ(client_errors, local_errors);
  EXPECT_EQ(client_errors.size(), 1u);

  // Commands that ran are status 0, alone or as a session.
  std::ostringstream good_out, good_err;
  std::string error;
  EXPECT_EQ(client.run({"getOfflineCount"}, good_out, &error), 0) << error;
  std::istringstream good("getOnlineCount\n# a comment\n\ngetPasrInfo\n");
  EXPECT_EQ(client.run_session(good, good_out, good_err), 0) << good_err.str();
  EXPECT_EQ(split_lines(good_out.str()),
            (std::vector<std::string>{"getOfflineCount = 0", "getOnlineCount = 8",
                                      "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 8 minFree 200"}));

  pasr_host::stop_rpc_threadpool();
  ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(body.get(), 1);
}
