// The services' wait for the memory-offline driver's files, on fixture
// trees: the driver already there, loading during the wait, or never; and
// the service body that exits when it never comes.

#include "device/service/service_body.h"

#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sysroot_tree.h"

#include <driver_wait/driver_wait.h>
#include <host/log_capture.h>
#include <host/service_registry.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace pasr_test;
using std::chrono::milliseconds;

namespace {

const char kTag[] = "driver-wait-test";
const std::string kGranule = "/sys/kernel/mem-offline/offline_granule";

class DriverWait : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    tree_.install();
  }
  void TearDown() override {
    reset_process_state();
    pasr_host::reset_service_registry();
  }

  SysrootTree tree_;  // both kernel directories, no driver files
};

TEST_F(DriverWait, DriverAlreadyThereIsNoWaitAndNoLine) {
  tree_.granule(512_MiB);
  pasr_host::LogCapture log;
  EXPECT_TRUE(pasr_driver_wait::wait_for_driver_files(kTag, milliseconds(0)));
  EXPECT_EQ(pasr_test::take_lines(log, kTag), std::vector<std::string>{});
}

TEST_F(DriverWait, DriverThatNeverComesTimesOut) {
  pasr_host::LogCapture log;
  EXPECT_FALSE(pasr_driver_wait::wait_for_driver_files(kTag, milliseconds(120), milliseconds(10)));
  EXPECT_EQ(pasr_test::take_lines(log, kTag), (std::vector<std::string>{
                                     "I Waiting up to 120 ms for " + kGranule,
                                     "E " + kGranule + " did not appear within 120 ms",
                                 }));
}

TEST_F(DriverWait, DriverLoadedDuringTheWaitEndsIt) {
  pasr_host::LogCapture log;
  std::thread module_load([this] {
    std::this_thread::sleep_for(milliseconds(100));
    tree_.granule(512_MiB);
  });
  const bool ready = pasr_driver_wait::wait_for_driver_files(kTag, milliseconds(20000), milliseconds(10));
  module_load.join();
  EXPECT_TRUE(ready);
  const std::vector<std::string> lines = pasr_test::take_lines(log, kTag);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "I Waiting up to 20000 ms for " + kGranule);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("I " + kGranule + " appeared after [0-9]+ ms")))
      << lines[1];
}

// It sleeps between looks: over a wait of six intervals it looks once at
// once and at most once after each interval, however slow the machine.
TEST_F(DriverWait, SleepsAnIntervalBetweenLooks) {
  pasr_host::LogCapture log;
  int looks = 0;
  EXPECT_FALSE(pasr_driver_wait::wait_until([&] { return ++looks, false; }, "the counted thing", kTag,
                                            6 * pasr_driver_wait::kDriverPollInterval));
  EXPECT_GE(looks, 2);
  EXPECT_LE(looks, 7);
  EXPECT_EQ(pasr_test::take_lines(log, kTag), (std::vector<std::string>{
                                     "I Waiting up to 300 ms for the counted thing",
                                     "E the counted thing did not appear within 300 ms",
                                 }));
}

// Without the driver the service neither starts up nor registers: it exits
// non-zero, and init starts it again.
TEST_F(DriverWait, ServiceExitsWithoutRegisteringWhenTheDriverNeverComes) {
  pasr_host::LogCapture log;
  EXPECT_EQ(pasr_service::run_service("default", milliseconds(50)), 1);
  EXPECT_EQ(pasr_test::take_lines(log, pasr_service::kServiceLogTag),
            (std::vector<std::string>{
                "I Waiting up to 50 ms for " + kGranule,
                "E " + kGranule + " did not appear within 50 ms",
                "E The memory-offline driver is not ready: exiting",
            }));
  EXPECT_EQ(pasr_test::take_lines(log, "pasr-manager"), std::vector<std::string>{}) << "start-up ran";
  EXPECT_EQ(vendor::xol::memory::pasrmanager::V1_1::IPasrManager::getService(), nullptr);
}

}  // namespace
