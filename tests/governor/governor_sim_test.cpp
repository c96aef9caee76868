// The governor loop against the service body, both on threads of this
// process as pasr-governor runs them on the host, over the simulated phone:
// scripted pressure figures drive it through offline, back-off, online and
// the critical state's veto of another source, and through a restart of
// the service.

#include "governor/event_loop.h"

#include "device/service/service_body.h"
#include "tests/support/sim_mount.h"

#include <android-base/properties.h>
#include <host/log_capture.h>
#include <host/service_registry.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace pasr_test;
namespace V1_0 = vendor::xol::memory::pasrmanager::V1_0;
namespace V1_1 = vendor::xol::memory::pasrmanager::V1_1;
using android::hardware::Return;
using android::hardware::Status;
using V1_0::PasrPriority;
using V1_0::PasrSrc;
using V1_0::PasrState;
using V1_0::PasrStatus;

namespace {

const char kGovernorTag[] = "pasr-governor";
const char kManagerTag[] = "pasr-manager";

// "<L> <tag>: <message>" of the governor's lines and of the manager's lines
// that say what a request did.
std::vector<std::string> story(const std::vector<pasr_host::LogRecord>& records) {
  static const char* const kManagerPrefixes[] = {
      "Received attempt", "Successfully", "Failed to offline one segment", "Cannot honor", "Source "};
  std::vector<std::string> out;
  for (const pasr_host::LogRecord& r : records) {
    bool keep = r.tag == kGovernorTag;
    for (const char* prefix : kManagerPrefixes) keep = keep || (r.tag == kManagerTag && r.message.rfind(prefix, 0) == 0);
    if (keep) out.push_back(std::string(1, pasr_host::log_priority_letter(r.priority)) + " " + r.tag + ": " + r.message);
  }
  return out;
}

// A service process as its clients see it: the calls reach the one manager
// until the process dies, and then every call fails as a dead object.
class ServiceProcess : public V1_1::IPasrManager {
 public:
  explicit ServiceProcess(android::sp<V1_1::IPasrManager> manager) : manager_(std::move(manager)) {}
  void die() { dead_ = true; }

#define PASR_FORWARD(Type, call)                                                  \
  if (dead_) return Return<Type>(Status::fromStatusT(android::DEAD_OBJECT)); \
  return manager_->call
  Return<PasrStatus> attemptOffline(PasrSrc s, PasrPriority p) override { PASR_FORWARD(PasrStatus, attemptOffline(s, p)); }
  Return<PasrStatus> attemptOnline(PasrSrc s, PasrPriority p) override { PASR_FORWARD(PasrStatus, attemptOnline(s, p)); }
  Return<PasrStatus> attemptOfflineAll(PasrSrc s, PasrPriority p) override {
    PASR_FORWARD(PasrStatus, attemptOfflineAll(s, p));
  }
  Return<PasrStatus> attemptOnlineAll(PasrSrc s, PasrPriority p) override {
    PASR_FORWARD(PasrStatus, attemptOnlineAll(s, p));
  }
  Return<void> getPasrInfo(getPasrInfo_cb cb) override { PASR_FORWARD(void, getPasrInfo(cb)); }
  Return<uint32_t> getOnlineCount() override { PASR_FORWARD(uint32_t, getOnlineCount()); }
  Return<uint32_t> getOfflineCount() override { PASR_FORWARD(uint32_t, getOfflineCount()); }
  Return<PasrStatus> stateEnter(PasrSrc s, PasrPriority p, PasrState m) override {
    PASR_FORWARD(PasrStatus, stateEnter(s, p, m));
  }
  Return<PasrStatus> stateExit(PasrSrc s) override { PASR_FORWARD(PasrStatus, stateExit(s)); }
  Return<int32_t> getSegmentAllocatedMem(uint32_t n) override { PASR_FORWARD(int32_t, getSegmentAllocatedMem(n)); }
  Return<void> getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb cb) override {
    PASR_FORWARD(void, getSegmentAllocatedMemAll(cb));
  }
  Return<PasrStatus> attemptOffline_1_1(uint32_t s, uint32_t p) override {
    PASR_FORWARD(PasrStatus, attemptOffline_1_1(s, p));
  }
  Return<PasrStatus> attemptOnline_1_1(uint32_t s, uint32_t p) override {
    PASR_FORWARD(PasrStatus, attemptOnline_1_1(s, p));
  }
  Return<PasrStatus> attemptOfflineAll_1_1(uint32_t s, uint32_t p) override {
    PASR_FORWARD(PasrStatus, attemptOfflineAll_1_1(s, p));
  }
  Return<PasrStatus> attemptOnlineAll_1_1(uint32_t s, uint32_t p) override {
    PASR_FORWARD(PasrStatus, attemptOnlineAll_1_1(s, p));
  }
  Return<PasrStatus> stateEnter_1_1(uint32_t s, uint32_t p, uint32_t m) override {
    PASR_FORWARD(PasrStatus, stateEnter_1_1(s, p, m));
  }
  Return<PasrStatus> stateExit_1_1(uint32_t s) override { PASR_FORWARD(PasrStatus, stateExit_1_1(s)); }
#undef PASR_FORWARD

 private:
  android::sp<V1_1::IPasrManager> manager_;
  std::atomic<bool> dead_{false};
};

// The service body and the governor loop, each on its thread.
class Phone : public testing::Test {
 protected:
  void SetUp() override {
    pasr_host::reset_service_registry();
    ASSERT_TRUE(sim_.start(device()));
    ASSERT_EQ(sysroot_set(sim_.root().c_str()), 0);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"hold_ms", "200"}, {"check_interval_ms", "50"}, {"backoff_ms", "3600000"}}) {
      android::base::SetProperty("ro.vendor.pasr.governor." + name, value);
    }
    service_ = std::async(std::launch::async, [] { return pasr_service::run_service("default"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((manager_ = V1_1::IPasrManager::getService()) == nullptr) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service never registered";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pipe(stop_), 0);
  }

  void start_governor() {
    governor_ = std::async(std::launch::async, [this] {
      return pasr_governor::run_governor(pasr_governor::load_settings(), "default", stop_[0]);
    });
  }

  void TearDown() override {
    if (governor_.valid()) {
      stop_governor();
    }
    pasr_host::stop_rpc_threadpool();
    if (service_.valid()) service_.wait();
    for (const char* name : {"hold_ms", "check_interval_ms", "backoff_ms"}) {
      android::base::SetProperty(std::string("ro.vendor.pasr.governor.") + name, "");
    }
    sysroot_set("/");
    close(stop_[0]);
    close(stop_[1]);
  }

  int stop_governor() {
    EXPECT_EQ(write(stop_[1], "x", 1), 1);
    EXPECT_EQ(governor_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return governor_.get();
  }

  virtual DeviceJson device() {
    // Every segment's first block refuses to go offline but segment 6's
    // (blocks 56..59, the least allocated): the first offline succeeds,
    // the second fails.
    DeviceJson phone = DeviceJson::phone();
    for (uint64_t block : {32, 36, 40, 44, 48, 52, 60}) phone.fault(block, "refuse_write");
    return phone;
  }

  // Waits until the governor has logged line, the given number of times.
  void await(const std::string& line, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int seen = 0;
      for (const pasr_host::LogRecord& r : log_.records()) {
        if (r.tag == kGovernorTag && r.message == line) ++seen;
      }
      if (seen >= times) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no line \"" << line << "\"";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pasr_host::LogCapture log_;
  SimMount sim_;
  std::future<int> service_;
  std::future<int> governor_;
  android::sp<V1_1::IPasrManager> manager_;
  int stop_[2] = {-1, -1};
};

TEST_F(Phone, OfflineBackOffOnlineAndTheVetoFromScriptedPressure) {
  start_governor();
  await("attemptOffline = PASR_ERROR: no offline request for 3600 s");

  sim_.control("pressure some 20.00");
  await("attemptOnline = PASR_ONLINED");
  // Another source's low-priority offline meets the governor's veto.
  ASSERT_EQ(static_cast<PasrStatus>(manager_->attemptOffline(PasrSrc::POWER_SERVICE, PasrPriority::LOW)),
            PasrStatus::PASR_ERROR);

  sim_.control("pressure some 0.10");
  await("stateExit = PASR_SUCCESS");
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  // After these, the residency report closes the run.
  ASSERT_EQ(lines.size(), 24u + 11u);
  const std::vector<std::string> closing(lines.begin() + 24, lines.end());
  lines.resize(24);
  EXPECT_EQ(lines, (std::vector<std::string>{
      "I pasr-governor: Starting as PSI Service: trigger some 50000 1000000, pressure at some avg10 5.00, calm "
      "below 0.50, offline floor 1536 MB, online floor 768 MB, hold 200 ms, back-off 3600000 to 3600000 ms, check "
      "every 50 ms",
      "I pasr-governor: PSI triggers not available on /proc/pressure/memory (open for writing: Permission denied "
      "(EACCES)): reading its some avg10 every 50 ms",
      "I pasr-governor: Connected to IPasrManager/default",
      "I pasr-governor: Calm for 0 s (no trigger, some avg10 0.00, MemAvailable 4519 MB, segments online 8 offline "
      "0): taking one segment offline",
      "D pasr-manager: Received attemptOffline from 'PSI Service pri Low",
      "D pasr-manager: Successfully Offlined one segment",
      "I pasr-governor: attemptOffline = PASR_OFFLINED",
      "I pasr-governor: Calm for 0 s (no trigger, some avg10 0.00, MemAvailable 4027 MB, segments online 7 offline "
      "1): taking one segment offline",
      "D pasr-manager: Received attemptOffline from 'PSI Service pri Low",
      "E pasr-manager: Failed to offline one segment",
      "I pasr-governor: attemptOffline = PASR_ERROR: no offline request for 3600 s",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4027 MB, segments online 7 offline 1): "
      "entering the critical online state",
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4027 MB, segments online 7 offline 1): "
      "bringing one segment online",
      "D pasr-manager: Received attemptOnline from 'PSI Service' pri: Critical",
      "D pasr-manager: Successfully onlined one segment",
      "I pasr-governor: attemptOnline = PASR_ONLINED",
      "D pasr-manager: Received attemptOffline from 'POWER Service pri Low",
      "D pasr-manager: Cannot honor offline since PSI Service entered critical online state",
      "I pasr-governor: Calm (no trigger, some avg10 0.10, MemAvailable 4519 MB, segments online 8 offline 0): "
      "leaving the critical online state",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: stateExit = PASR_SUCCESS",
      "I pasr-governor: Asked to stop",
  }));
  EXPECT_EQ(closing.front().rfind("I pasr-governor: Residency over ", 0), 0u) << closing.front();
  EXPECT_EQ(closing[1], "I pasr-governor: Segment 0 offline 0 s");
  EXPECT_EQ(closing[9], "I pasr-governor: Offline in all: 0.000 GB-hours");
  EXPECT_EQ(closing.back(), "I pasr-governor: Stopped");
}

// With no service to answer, a look makes its one decision and says that
// nothing answered, rather than making it again and again.
TEST_F(Phone, WithNoServiceALookMakesOneDecision) {
  ASSERT_TRUE(pasr_host::unregister_service(V1_1::IPasrManager::descriptor, "default"));
  ASSERT_TRUE(pasr_host::unregister_service(V1_0::IPasrManager::descriptor, "default"));
  sim_.control("pressure some 20.00");
  // One look, then none before the stop.
  android::base::SetProperty("ro.vendor.pasr.governor.check_interval_ms", "3600000");
  start_governor();
  await("stateEnter = no service");
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  ASSERT_GT(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 2);  // the settings and the PSI mode
  EXPECT_EQ(lines, (std::vector<std::string>{
      "E pasr-governor: IPasrManager/default is not running; looking again at every check",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4519 MB, segments online 0 offline 0): "
      "entering the critical online state",
      "I pasr-governor: stateEnter = no service",
      "I pasr-governor: Asked to stop",
      "I pasr-governor: Residency: not known yet (no service seen)",
      "I pasr-governor: Stopped",
  }));
}

// An offline that stopped part-way leaves a segment the service counts as
// online with blocks of it offline: under pressure they come back all the
// same.
class PartWayPhone : public Phone {
 protected:
  DeviceJson device() override {
    // Segment 6 (blocks 56..59, the least allocated) stops at block 58;
    // every other segment's first block refuses.
    DeviceJson phone = DeviceJson::phone();
    for (uint64_t block : {32, 36, 40, 44, 48, 52, 58, 60}) phone.fault(block, "refuse_write");
    return phone;
  }
  std::string block_state(int block) {
    std::ifstream in(sim_.root() + "/sys/devices/system/memory/memory" + std::to_string(block) + "/state");
    std::string word;
    in >> word;
    return word;
  }
};

TEST_F(PartWayPhone, BlocksOfAPartWayOfflineComeBackUnderPressure) {
  start_governor();
  await("attemptOffline = PASR_ERROR: no offline request for 3600 s");
  ASSERT_EQ(block_state(56), "offline");
  ASSERT_EQ(block_state(57), "offline");

  sim_.control("pressure some 20.00");
  await("attemptOnline = PASR_ONLINED");
  EXPECT_EQ(block_state(56), "online");
  EXPECT_EQ(block_state(57), "online");
  EXPECT_EQ(stop_governor(), 0);

  const std::vector<std::string> lines = story(log_.records());
  const auto online = std::find(lines.begin(), lines.end(), "I pasr-governor: attemptOnline = PASR_ONLINED");
  ASSERT_NE(online, lines.end());
  ASSERT_GE(online - lines.begin(), 7);
  EXPECT_EQ(std::vector<std::string>(online - 7, online + 1), (std::vector<std::string>{
      "I pasr-governor: attemptOffline = PASR_ERROR: no offline request for 3600 s",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4273 MB, segments online 8 offline 0, "
      "1 of them with offline blocks): entering the critical online state",
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4273 MB, segments online 8 offline 0, "
      "1 of them with offline blocks): bringing one segment online",
      "D pasr-manager: Received attemptOnline from 'PSI Service' pri: Critical",
      "D pasr-manager: Successfully onlined one segment",
      "I pasr-governor: attemptOnline = PASR_ONLINED",
  }));
}

// The service process dies while the governor holds its veto; once it is
// back (with no source in any state, as a new process starts), the
// governor connects again and enters the state again.
TEST_F(Phone, AServiceRestartIsSurvivedAndTheStateEnteredAgain) {
  const android::sp<ServiceProcess> first = new ServiceProcess(manager_);
  ASSERT_EQ(first->registerAsService("default"), android::OK);
  sim_.control("pressure some 20.00");
  start_governor();
  await("stateEnter = PASR_SUCCESS");

  ASSERT_TRUE(pasr_host::unregister_service(V1_1::IPasrManager::descriptor, "default"));
  ASSERT_TRUE(pasr_host::unregister_service(V1_0::IPasrManager::descriptor, "default"));
  first->die();
  await("getOnlineCount: IPasrManager/default died; connecting again at the next check");

  ASSERT_EQ(static_cast<PasrStatus>(manager_->stateExit(PasrSrc::PSI_SERVICE)), PasrStatus::PASR_SUCCESS);
  const android::sp<ServiceProcess> second = new ServiceProcess(manager_);
  ASSERT_EQ(second->registerAsService("default"), android::OK);
  await("stateEnter = PASR_SUCCESS", 2);
  ASSERT_EQ(static_cast<PasrStatus>(manager_->attemptOffline(PasrSrc::POWER_SERVICE, PasrPriority::LOW)),
            PasrStatus::PASR_ERROR);
  sim_.control("pressure some 0.00");
  await("stateExit = PASR_SUCCESS");
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  ASSERT_GT(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 2);  // the settings and the PSI mode
  // Whether a look came while no service was registered depends on timing
  // (and a getService() that waits for the service never sees none).
  lines.erase(std::remove(lines.begin(), lines.end(),
                          "E pasr-governor: IPasrManager/default is not running; looking again at every check"),
              lines.end());
  lines.resize(std::min<size_t>(lines.size(), 16));
  EXPECT_EQ(lines, (std::vector<std::string>{
      "I pasr-governor: Connected to IPasrManager/default",
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4519 MB, segments online 8 offline 0): "
      "entering the critical online state",
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "E pasr-governor: getOnlineCount: IPasrManager/default died; connecting again at the next check",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: Connected to IPasrManager/default",
      "I pasr-governor: The service is back: entering the critical online state again",
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "D pasr-manager: Received attemptOffline from 'POWER Service pri Low",
      "D pasr-manager: Cannot honor offline since PSI Service entered critical online state",
      "I pasr-governor: Calm (no trigger, some avg10 0.00, MemAvailable 4519 MB, segments online 8 offline 0): "
      "leaving the critical online state",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: stateExit = PASR_SUCCESS",
      "I pasr-governor: Asked to stop",
  }));
}

}  // namespace
