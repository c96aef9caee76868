// The AIDL service process's body on a thread, over the simulated phone:
// it registers only the instance its manifest declares, and with --hidl
// the HIDL one too, on the same manager.

#include "tests/aidl/aidl_service.h"

#include "device/service/service_body.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>
#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <host/log_capture.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

using namespace pasr_test;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
namespace V1_1 = vendor::xol::memory::pasrmanager::V1_1;

namespace {

// The service's own lines, "<L> <message>".
std::vector<std::string> service_lines(pasr_host::LogCapture& log) {
  return pasr_test::take_lines(log, pasr_service::kServiceLogTag);
}

// Yields null when nothing is registered under the default instance, which the tests below use to
// show that registration did not happen.
std::shared_ptr<aidl_pasr::IPasrManager> aidl_service() {
  return aidl_pasr::IPasrManager::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(kAidlInstance)));
}

class AidlServiceBody : public testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so neither the SIGALRM handling nor the
  // process-wide state reaches the next test.
  void TearDown() override {
    signal(SIGALRM, SIG_DFL);
    reset_process_state();
  }
};

}  // namespace

// The sysroot has to be in place before the body starts, because start-up reads the device through
// it. The log capture also comes first, or the registration line would be missed.
TEST_F(AidlServiceBody, ServesTheManagerOverAidlOnly) {
  reset_process_state();
  reset_service_managers(false);
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;

  std::future<int> body;
  ASSERT_TRUE(start_body({}, &body)) << "the body never registered";
  const std::shared_ptr<aidl_pasr::IPasrManager> service = aidl_service();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(V1_1::IPasrManager::getService(), nullptr) << "an AIDL-only device registers no HIDL service";

  aidl_pasr::PasrInfo info;
  ASSERT_TRUE(service->getPasrInfo(&info).isOk());
  EXPECT_EQ(info.numSegments, 8);
  EXPECT_EQ(info.segmentSize, 512);
  EXPECT_EQ(info.minFree, 200);
  aidl_pasr::PasrStatus status = aidl_pasr::PasrStatus::PASR_SUCCESS;
  ASSERT_TRUE(service->attemptOffline(aidl_pasr::PasrSrc::PSI_SERVICE, aidl_pasr::PasrPriority::LOW, &status).isOk());
  EXPECT_EQ(status, aidl_pasr::PasrStatus::PASR_OFFLINED);
  int32_t offline = 0;
  ASSERT_TRUE(service->getOfflineCount(&offline).isOk());
  EXPECT_EQ(offline, 1);
  // The two figures count different things: the manager reports one segment offline, while the
  // device counts the four memory blocks that make up that segment.
  EXPECT_EQ(sim.state()["counters"]["offlined"], 4u);

  // The body's exit status is 1 even after a good registration, since returning from the pool
  // counts as a failure. Stopping comes before the log is read, so that its last line is there.
  EXPECT_EQ(stop_body(body), 1);
  EXPECT_EQ(service_lines(log), (std::vector<std::string>{
                                    "I vendor.xol.memory.pasrmanager.IPasrManager/default registered",
                                    "E The thread pool let go of the service thread",
                                }));
}

// Each interface changes the state once and the other one reads it back: AIDL takes a segment
// offline and HIDL counts 1, then HIDL brings it online and AIDL counts 8 again. Two separate
// managers would fail one of these checks.
TEST_F(AidlServiceBody, WithHidlBothInterfacesReachOneManager) {
  reset_process_state();
  reset_service_managers(true);
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;

  std::future<int> body;
  ASSERT_TRUE(start_body({"default", true}, &body)) << "the body never registered both instances";
  const std::shared_ptr<aidl_pasr::IPasrManager> aidl = aidl_service();
  const android::sp<V1_1::IPasrManager> hidl = V1_1::IPasrManager::getService();
  ASSERT_NE(aidl, nullptr);
  ASSERT_NE(hidl, nullptr);

  aidl_pasr::PasrStatus status = aidl_pasr::PasrStatus::PASR_SUCCESS;
  ASSERT_TRUE(aidl->attemptOffline(aidl_pasr::PasrSrc::PERF_SERVICE, aidl_pasr::PasrPriority::LOW, &status).isOk());
  EXPECT_EQ(status, aidl_pasr::PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(static_cast<uint32_t>(hidl->getOfflineCount()), 1u) << "HIDL must see what AIDL did";
  // Source 0 and priority 1 are PSI_SERVICE and LOW as plain numbers, and the expected 2 is
  // PASR_ONLINED. The segment comes back although another source, PERF_SERVICE, took it offline.
  EXPECT_EQ(static_cast<int32_t>(static_cast<vendor::xol::memory::pasrmanager::V1_0::PasrStatus>(
                hidl->attemptOnline_1_1(0, 1))),
            2);
  int32_t online = 0;
  ASSERT_TRUE(aidl->getOnlineCount(&online).isOk());
  EXPECT_EQ(online, 8);

  EXPECT_EQ(stop_body(body), 1);
  // The order matters here: the AIDL instance is registered before the HIDL one.
  EXPECT_EQ(service_lines(log), (std::vector<std::string>{
                                    "I vendor.xol.memory.pasrmanager.IPasrManager/default registered",
                                    "I IPasrManager/default registered",
                                    "E The thread pool let go of the service thread",
                                }));
}

// A device's service manager refuses an instance no manifest declares; the
// body then ends at once for init to restart it.
TEST_F(AidlServiceBody, AnUndeclaredInstanceEndsWithoutJoining) {
  reset_process_state();
  reset_service_managers(false);
  SysrootTree tree;  // no blocks: start-up fails, and the service is still offered
  // The granule file makes the driver look ready, so the body gets past its wait and reaches the
  // registration this test is about.
  tree.granule(512_MiB).install();
  pasr_host::LogCapture log;

  // start_body does not fit here: it looks for the default instance, and this body registers under
  // another name and is expected to end by itself.
  std::future<int> body = std::async(std::launch::async, [] {
    return pasr_aidl_service::run_aidl_service({"other", false});
  });
  // The bounded wait tells a body that ended from one sitting in the pool; get() alone would block
  // without a message.
  ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the body joined the pool";
  EXPECT_EQ(body.get(), 1);
  EXPECT_EQ(service_lines(log),
            (std::vector<std::string>{
                "E Could not register vendor.xol.memory.pasrmanager.IPasrManager/other: exception -3"}));
  EXPECT_EQ(AServiceManager_checkService("vendor.xol.memory.pasrmanager.IPasrManager/other"), nullptr);
}

// Without the driver neither variant starts up nor registers anything: it
// exits non-zero, and init starts it again.
TEST_F(AidlServiceBody, ExitsWithoutRegisteringWhenTheDriverNeverComes) {
  const std::string granule = "/sys/kernel/mem-offline/offline_granule";
  for (const bool with_hidl : {false, true}) {
    SCOPED_TRACE(with_hidl ? "--hidl" : "AIDL only");
    reset_process_state();
    reset_service_managers(with_hidl);
    SysrootTree tree;  // both kernel directories, no driver files
    tree.install();
    pasr_host::LogCapture log;

    pasr_aidl_service::ServiceOptions options;
    options.hidl = with_hidl;
    // A short limit keeps the test quick, and the same 50 ms shows up in the log lines expected
    // below.
    options.driver_timeout = std::chrono::milliseconds(50);
    // Called directly on the test's thread, because without a driver it returns by itself and
    // there is no pool to stop.
    EXPECT_EQ(pasr_aidl_service::run_aidl_service(options), 1);
    // The records are taken once and searched twice, first for the manager's tag and then for the
    // service's; taking them through service_lines would lose the manager's.
    const std::vector<pasr_host::LogRecord> records = log.take();
    const auto manager_line = std::find_if(records.begin(), records.end(),
                                           [](const pasr_host::LogRecord& r) { return r.tag == std::string("pasr-manager"); });
    // The message is evaluated only when the check fails, so the end iterator is not dereferenced
    // when no such line was found.
    EXPECT_EQ(manager_line, records.end()) << "start-up ran: " << manager_line->message;
    std::vector<std::string> lines;
    for (const pasr_host::LogRecord& r : records) {
      // Builds the same "<L> <message>" form that service_lines returns.
      if (r.tag == pasr_service::kServiceLogTag) lines.push_back(std::string(1, pasr_host::log_priority_letter(r.priority)) + " " + r.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "I Waiting up to 50 ms for " + granule,
                         "E " + granule + " did not appear within 50 ms",
                         "E The memory-offline driver is not ready: exiting",
                     }));
    EXPECT_EQ(aidl_service(), nullptr);
    EXPECT_EQ(V1_1::IPasrManager::getService(), nullptr);
  }
}

// A driver module loaded during the wait ends it; start-up and the
// registration follow.
TEST_F(AidlServiceBody, ADriverLoadedDuringTheWaitLetsItRegister) {
  reset_process_state();
  reset_service_managers(false);
  SysrootTree tree;
  tree.install();
  pasr_host::LogCapture log;
  // The 100 ms delay lets the body find the file absent first and start waiting; it lies far
  // inside the default limit of 10000 ms.
  std::thread module_load([&tree] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tree.granule(512_MiB);
  });

  std::future<int> body;
  // The result is kept and asserted after the join: an ASSERT returning here would destroy a
  // thread that is still joinable, which terminates the process.
  const bool registered = start_body({}, &body);
  module_load.join();
  ASSERT_TRUE(registered) << "the body never registered";
  EXPECT_NE(aidl_service(), nullptr);
  EXPECT_EQ(stop_body(body), 1);
  const std::vector<std::string> lines = service_lines(log);
  // Asserted rather than expected, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "I Waiting up to 10000 ms for /sys/kernel/mem-offline/offline_granule");
  // The measured time differs from run to run, so this line is matched by pattern.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("I /sys/kernel/mem-offline/offline_granule appeared after [0-9]+ ms")))
      << lines[1];
  EXPECT_EQ(lines[2], "I vendor.xol.memory.pasrmanager.IPasrManager/default registered");
  EXPECT_EQ(lines[3], "E The thread pool let go of the service thread");
}

TEST(AidlServiceOptions, OnlyHidlIsAccepted) {
  const char* hidl[] = {"service", "--hidl"};
  pasr_aidl_service::ServiceOptions options;
  std::string error;
  // The first argument is the program's name, so the option under test is the second.
  EXPECT_TRUE(pasr_aidl_service::parse_options(2, const_cast<char**>(hidl), &options, &error));
  EXPECT_TRUE(options.hidl);

  const char* other[] = {"service", "--hidl=1"};
  // Clears the hidl flag the first parse set, so the second one starts from the defaults.
  options = {};
  // The option is matched whole: a value attached to it makes it an unknown argument.
  EXPECT_FALSE(pasr_aidl_service::parse_options(2, const_cast<char**>(other), &options, &error));
  EXPECT_EQ(error, "unknown argument (the only one is --hidl)");
}
