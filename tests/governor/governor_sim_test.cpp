// The governor loop against the service body, both on threads of this
// process as pasr-governor runs them on the host, over the simulated phone:
// scripted pressure figures drive it through offline, back-off, online and
// the critical state's veto of another source, and through a restart of
// the service.

#include "governor/event_loop.h"

#include "aidl_service_body.h"
#include "device/service/service_body.h"
#include "tests/support/aidl_version1.h"
#include "tests/support/sim_mount.h"

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>
#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <host/log_capture.h>
#include <host/service_registry.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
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

namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
using AidlManager = aidl_pasr::IPasrManager;

namespace {

const char kGovernorTag[] = "pasr-governor";
const char kAidlInstance[] = "vendor.xol.memory.pasrmanager.IPasrManager/default";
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
    if (!keep) continue;
    std::string message = r.message;
    // How long calm lasted depends on when the look came.
    if (message.rfind("Calm for ", 0) == 0) message.replace(9, message.find(" s (") - 9, "N");
    out.push_back(std::string(1, pasr_host::log_priority_letter(r.priority)) + " " + r.tag + ": " + message);
  }
  return out;
}

// A service process as its clients see it: the calls reach the one manager
// until the process dies, and then every call fails as a dead object.
class ServiceProcess : public V1_1::IPasrManager {
 public:
  explicit ServiceProcess(android::sp<V1_1::IPasrManager> manager) : manager_(std::move(manager)) {}
  void die() { dead_ = true; }
  // The next attemptOffline fails in transport, the process living on.
  void drop_next_offline() { drop_offline_ = true; }

  // The methods called so far, by name, in order.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

#define PASR_FORWARD(Type, call)                                                  \
  note(#call);                                                                    \
  if (dead_) return Return<Type>(Status::fromStatusT(android::DEAD_OBJECT)); \
  return manager_->call
  Return<PasrStatus> attemptOffline(PasrSrc s, PasrPriority p) override {
    if (drop_offline_.exchange(false)) return Return<PasrStatus>(Status::fromStatusT(android::DEAD_OBJECT));
    PASR_FORWARD(PasrStatus, attemptOffline(s, p));
  }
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
  void note(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(call, strchr(call, '('));
  }

  android::sp<V1_1::IPasrManager> manager_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> drop_offline_{false};
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The service and the governor loop, each on its thread: the HIDL 1.1
// service, or (aidl()) the stable AIDL one with its instance declared.
class Phone : public testing::Test {
 protected:
  virtual bool aidl() const { return false; }

  void SetUp() override {
    pasr_host::reset_service_registry();
    pasr_host::reset_binder_service_manager();
    ASSERT_TRUE(sim_.start(device()));
    ASSERT_EQ(sysroot_set(sim_.root().c_str()), 0);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"hold_ms", "200"}, {"check_interval_ms", "50"}, {"backoff_ms", "3600000"}}) {
      android::base::SetProperty("ro.vendor.pasr.governor." + name, value);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (aidl()) {
      pasr_host::declare_vintf_instance(kAidlInstance);
      service_ = std::async(std::launch::async,
                            [] { return pasr_aidl_service::run_aidl_service(pasr_aidl_service::ServiceOptions{}); });
      while ((aidl_manager_ = AidlManager::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(kAidlInstance)))) ==
             nullptr) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service never registered";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      service_ = std::async(std::launch::async, [] { return pasr_service::run_service("default"); });
      while ((manager_ = V1_1::IPasrManager::getService()) == nullptr) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service never registered";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    ASSERT_EQ(pipe(stop_), 0);
  }

  // The answer to another source's Low offline, through the same service.
  PasrStatus power_service_offline() {
    if (!aidl()) return manager_->attemptOffline(PasrSrc::POWER_SERVICE, PasrPriority::LOW);
    aidl_pasr::PasrStatus status = aidl_pasr::PasrStatus::PASR_SUCCESS;
    EXPECT_TRUE(aidl_manager_->attemptOffline(aidl_pasr::PasrSrc::POWER_SERVICE, aidl_pasr::PasrPriority::LOW, &status)
                    .isOk());
    return static_cast<PasrStatus>(status);
  }
  // stateEnter(PSI_SERVICE, CRITICAL, ONLINE) as a governor that was killed
  // would have left it.
  PasrStatus enter_as_psi_service() {
    if (!aidl()) return manager_->stateEnter(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
    aidl_pasr::PasrStatus status = aidl_pasr::PasrStatus::PASR_ERROR;
    EXPECT_TRUE(aidl_manager_
                    ->stateEnter(aidl_pasr::PasrSrc::PSI_SERVICE, aidl_pasr::PasrPriority::CRITICAL,
                                 aidl_pasr::PasrState::ONLINE, &status)
                    .isOk());
    return static_cast<PasrStatus>(status);
  }

  // The critical state's answers: from AIDL version 2 through a lease.
  std::string entered_line() const { return aidl() ? "stateEnterLease = a lease" : "stateEnter = PASR_SUCCESS"; }
  std::string left_line() const { return aidl() ? "release = released" : "stateExit = PASR_SUCCESS"; }

  std::string service_name() const { return aidl() ? kAidlInstance : "IPasrManager/default"; }
  // The lines the link's choice and connection give.
  std::vector<std::string> link_lines() const {
    if (aidl()) {
      return {std::string("I pasr-governor: Speaking stable AIDL: ") + kAidlInstance + " is declared",
              std::string("I pasr-governor: Connected to ") + kAidlInstance + " (interface version 2)"};
    }
    return {std::string("I pasr-governor: Speaking HIDL 1.1: ") + kAidlInstance + " is not declared",
            "I pasr-governor: Connected to IPasrManager/default"};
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
  std::shared_ptr<AidlManager> aidl_manager_;
  int stop_[2] = {-1, -1};
};

// The same phone over either face of the service.
class EitherPhone : public Phone, public testing::WithParamInterface<bool> {
 protected:
  bool aidl() const override { return GetParam(); }
};

TEST_P(EitherPhone, OfflineBackOffOnlineAndTheVetoFromScriptedPressure) {
  start_governor();
  await("attemptOffline = PASR_ERROR: no offline request for 3600 s");

  sim_.control("pressure some 20.00");
  await("attemptOnline = PASR_ONLINED");
  // Another source's low-priority offline meets the governor's veto.
  ASSERT_EQ(power_service_offline(), PasrStatus::PASR_ERROR);

  sim_.control("pressure some 0.10");
  await(left_line());
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  // The residency report closes the run. A trigger may still fire between
  // the calm and the stop (the stall's last window), so what lies between
  // is not compared.
  const auto report = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
    return l.rfind("I pasr-governor: Residency over ", 0) == 0;
  });
  ASSERT_NE(report, lines.rend());
  const std::vector<std::string> closing(report.base() - 1, lines.end());
  ASSERT_EQ(closing.size(), 11u) << testing::PrintToString(closing);
  ASSERT_GE(lines.size(), 26u);
  lines.resize(26);
  const std::vector<std::string> link = link_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{
      link[0],
      "I pasr-governor: Starting as PSI Service: trigger some 50000 1000000, pressure at some avg10 5.00, calm "
      "below 0.50, offline floor 1536 MB, online floor 768 MB, hold 200 ms, back-off 3600000 to 3600000 ms, check "
      "every 50 ms, safety look every 60000 ms",
      "I pasr-governor: PSI trigger \"some 50000 1000000\" registered on /proc/pressure/memory: waiting for it with "
      "poll()",
      link[1],
      "E pasr-manager: Source not entered in any state",
      "I pasr-governor: At start, leaving any state a predecessor left: stateExit = PASR_ERROR",
      "I pasr-governor: Calm for N s (no trigger, some avg10 0.00, MemAvailable 4519 MB, segments online 8 offline "
      "0): taking one segment offline",
      "D pasr-manager: Received attemptOffline from 'PSI Service pri Low",
      "D pasr-manager: Successfully Offlined one segment",
      "I pasr-governor: attemptOffline = PASR_OFFLINED",
      "I pasr-governor: Calm for N s (no trigger, some avg10 0.00, MemAvailable 4027 MB, segments online 7 offline "
      "1): taking one segment offline",
      "D pasr-manager: Received attemptOffline from 'PSI Service pri Low",
      "E pasr-manager: Failed to offline one segment",
      "I pasr-governor: attemptOffline = PASR_ERROR: no offline request for 3600 s",
      "I pasr-governor: Pressure (trigger fired, some avg10 20.00, MemAvailable 4027 MB, segments online 7 offline 1): "
      "entering the critical online state",
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: " + entered_line(),
      "I pasr-governor: Pressure (trigger fired, some avg10 20.00, MemAvailable 4027 MB, segments online 7 offline 1): "
      "bringing one segment online",
      "D pasr-manager: Received attemptOnline from 'PSI Service' pri: Critical",
      "D pasr-manager: Successfully onlined one segment",
      "I pasr-governor: attemptOnline = PASR_ONLINED",
      "D pasr-manager: Received attemptOffline from 'POWER Service pri Low",
      "D pasr-manager: Cannot honor offline since PSI Service entered critical online state",
      "I pasr-governor: Calm (no trigger, some avg10 0.10, MemAvailable 4519 MB, segments online 8 offline 0): "
      "leaving the critical online state",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: " + left_line(),
  }));
  EXPECT_EQ(closing[1], "I pasr-governor: Segment 0 offline 0 s");
  EXPECT_EQ(closing[9], "I pasr-governor: Offline in all: 0.000 GB-hours");
  EXPECT_EQ(closing.back(), "I pasr-governor: Stopped");
}

// A governor killed while it held its veto left it standing; the next one
// clears it before anything else.
TEST_P(EitherPhone, ARestartedGovernorClearsAStaleState) {
  ASSERT_EQ(enter_as_psi_service(), PasrStatus::PASR_SUCCESS);
  ASSERT_EQ(power_service_offline(), PasrStatus::PASR_ERROR);
  android::base::SetProperty("ro.vendor.pasr.governor.hold_ms", "3600000");
  start_governor();
  await("At start, leaving any state a predecessor left: stateExit = PASR_SUCCESS");
  EXPECT_EQ(power_service_offline(), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(stop_governor(), 0);
}

// A request that fails in transport loses the link as any call does: the
// next look finds the service again.
TEST_F(Phone, ARequestThatFailsInTransportDropsTheLink) {
  const android::sp<ServiceProcess> process = new ServiceProcess(manager_);
  ASSERT_EQ(process->registerAsService("default"), android::OK);
  process->drop_next_offline();
  start_governor();
  await("attemptOffline = dead object: no offline request for 3600 s");
  await("Connected to IPasrManager/default", 2);
  EXPECT_EQ(stop_governor(), 0);
  const std::vector<std::string> lines = story(log_.records());
  const auto failed = std::find(lines.begin(), lines.end(),
                                "E pasr-governor: attemptOffline: IPasrManager/default died; connecting again at the "
                                "next check");
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(*(failed + 1), "I pasr-governor: attemptOffline = dead object: no offline request for 3600 s");
  EXPECT_EQ(*(failed + 2), "I pasr-governor: Connected to IPasrManager/default");
}

// Asked to stop while it holds its state, it leaves the state before it
// makes any other call: init gives it 200 ms.
TEST_F(Phone, AStopLeavesTheStateBeforeAnyOtherCall) {
  const android::sp<ServiceProcess> process = new ServiceProcess(manager_);
  ASSERT_EQ(process->registerAsService("default"), android::OK);
  // Pressure by MemAvailable alone (no stall, so no trigger), and no look
  // after the first but for the stop.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"online_floor_mb", "5000"}, {"offline_floor_mb", "6000"}, {"check_interval_ms", "3600000"}}) {
    android::base::SetProperty("ro.vendor.pasr.governor." + name, value);
  }
  start_governor();
  await("stateEnter = PASR_SUCCESS");
  for (const char* name : {"online_floor_mb", "offline_floor_mb"}) {
    android::base::SetProperty(std::string("ro.vendor.pasr.governor.") + name, "");
  }
  const size_t before = process->calls().size();
  EXPECT_EQ(stop_governor(), 0);
  const std::vector<std::string> calls = process->calls();
  ASSERT_GT(calls.size(), before);
  EXPECT_EQ(calls[before], "stateExit") << testing::PrintToString(calls);
}

// The segment size comes from the service: the floors are checked once it
// answers, and the offline that would have flapped never comes.
TEST_F(Phone, FloorsLessThanASegmentApartAreRefusedOnceTheServiceAnswers) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"online_floor_mb", "4300"}, {"offline_floor_mb", "4500"}}) {
    android::base::SetProperty("ro.vendor.pasr.governor." + name, value);
  }
  start_governor();
  await("ro.vendor.pasr.governor.online_floor_mb 4300 and ro.vendor.pasr.governor.offline_floor_mb 4500 are not "
        "more than a 512 MB segment apart: using 768 and 1536");
  for (const char* name : {"online_floor_mb", "offline_floor_mb"}) {
    android::base::SetProperty(std::string("ro.vendor.pasr.governor.") + name, "");
  }
  await("attemptOffline = PASR_OFFLINED");
  EXPECT_EQ(stop_governor(), 0);
}

class AidlPhone : public Phone {
 protected:
  bool aidl() const override { return true; }
};

// Killed under pressure: no stateExit, but the lease goes with the holder.
TEST_F(AidlPhone, AGovernorKilledUnderPressureLeavesNoVeto) {
  sim_.control("pressure some 20.00");
  start_governor();
  await("stateEnterLease = a lease");
  ASSERT_EQ(power_service_offline(), PasrStatus::PASR_ERROR);

  ASSERT_EQ(write(stop_[1], &pasr_governor::kDieByte, 1), 1);
  ASSERT_EQ(governor_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(governor_.get(), pasr_governor::kDiedStatus);
  EXPECT_EQ(power_service_offline(), PasrStatus::PASR_OFFLINED);

  const std::vector<std::string> lines = story(log_.records());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "D pasr-manager: Source PSI Service exited Critical state for Online mode"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "I pasr-governor: Stopped"), 0);
}

// Opens of the files in some folders, as the kernel's inotify sees them.
class OpenCount {
 public:
  explicit OpenCount(const std::vector<std::string>& dirs) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& dir : dirs) EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_OPEN), 0) << dir;
  }
  ~OpenCount() { close(fd_); }
  size_t take() {
    size_t n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(fd_, buf, sizeof(buf))) > 0;) {
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++n;
    }
    return n;
  }

 private:
  int fd_;
};

// How often a thread has gone to sleep (each poll() that waits, each read
// that waits for the device).
uint64_t sleeps_of(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(24));
  }
  return 0;
}

// Calm, with a trigger registered and the hold running: nothing wakes the
// governor, and no block's file is read, until the hold ends.
TEST_F(AidlPhone, ACalmGovernorSleepsAndReadsNoBlock) {
  android::base::SetProperty("ro.vendor.pasr.governor.hold_ms", "60000");
  std::atomic<pid_t> tid{0};
  governor_ = std::async(std::launch::async, [this, &tid] {
    tid = gettid();
    return pasr_governor::run_governor(pasr_governor::load_settings(), "default", stop_[0]);
  });
  await("At start, leaving any state a predecessor left: stateExit = PASR_ERROR");
  std::vector<std::string> dirs = {sim_.root() + "/proc", sim_.root() + "/proc/pressure"};
  for (int block = 32; block < 64; ++block) {
    dirs.push_back(sim_.root() + "/sys/devices/system/memory/memory" + std::to_string(block));
  }
  OpenCount opens(dirs);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first look ends
  opens.take();
  const uint64_t before = sleeps_of(tid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(opens.take(), 0u);
  // The goal is two a minute.
  EXPECT_LE(sleeps_of(tid) - before, 1u);

  // Under pressure with nothing to bring back it looks at every check, and
  // still reads no block: only its own requests move them.
  sim_.control("pressure some 20.00");
  await("stateEnterLease = a lease");
  opens.take();
  const uint64_t looking = sleeps_of(tid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GT(sleeps_of(tid) - looking, 10u);
  EXPECT_EQ(opens.take(), 0u);
  EXPECT_EQ(stop_governor(), 0);
}

// A device's service at AIDL version 1 knows no leases: the governor holds
// the critical state with stateEnter and leaves it with stateExit, when
// calm and when it stops. The phone has no PSI triggers, so that each
// change of pressure is seen at the next check and none comes late.
class Version1Phone : public AidlPhone {
 protected:
  void SetUp() override {
    AidlPhone::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(AServiceManager_addService(ndk::SharedRefBase::make<Version1>(aidl_manager_)->asBinder().get(),
                                         kAidlInstance),
              EX_NONE);
  }
  DeviceJson device() override { return Phone::device().set("psi_triggers", false); }
};

TEST_F(Version1Phone, TheStateIsEnteredAndLeftWithoutALease) {
  android::base::SetProperty("ro.vendor.pasr.governor.hold_ms", "3600000");  // calm takes nothing offline
  sim_.control("pressure some 20.00");
  start_governor();
  await("stateEnter = PASR_SUCCESS");
  sim_.control("pressure some 0.10");
  await("stateExit = PASR_SUCCESS");
  sim_.control("pressure some 20.00");
  await("stateEnter = PASR_SUCCESS", 2);
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  const auto stopped = std::find(lines.begin(), lines.end(), "I pasr-governor: Asked to stop");
  ASSERT_NE(stopped, lines.end());
  ASSERT_GE(lines.end() - stopped, 4);
  EXPECT_EQ(lines.back(), "I pasr-governor: Stopped");
  lines.erase(stopped + 4, lines.end());  // the residency report
  const std::string pressure =
      "I pasr-governor: Pressure (no trigger, some avg10 20.00, MemAvailable 4519 MB, segments online 8 offline 0): "
      "entering the critical online state";
  EXPECT_EQ(lines, (std::vector<std::string>{
      std::string("I pasr-governor: Speaking stable AIDL: ") + kAidlInstance + " is declared",
      "I pasr-governor: Starting as PSI Service: trigger some 50000 1000000, pressure at some avg10 5.00, calm "
      "below 0.50, offline floor 1536 MB, online floor 768 MB, hold 3600000 ms, back-off 3600000 to 3600000 ms, "
      "check every 50 ms, safety look every 60000 ms",
      "I pasr-governor: PSI triggers not available on /proc/pressure/memory (open for writing: Permission denied "
      "(EACCES)): reading its some avg10 every 50 ms",
      std::string("I pasr-governor: Connected to ") + kAidlInstance + " (interface version 1)",
      "E pasr-manager: Source not entered in any state",
      "I pasr-governor: At start, leaving any state a predecessor left: stateExit = PASR_ERROR",
      pressure,
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "I pasr-governor: Calm (no trigger, some avg10 0.10, MemAvailable 4519 MB, segments online 8 offline 0): "
      "leaving the critical online state",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: stateExit = PASR_SUCCESS",
      pressure,
      "D pasr-manager: Source PSI Service entered Critical state for Online mode",
      "I pasr-governor: stateEnter = PASR_SUCCESS",
      "I pasr-governor: Asked to stop",
      "I pasr-governor: Stopping (no trigger, some avg10 20.00, MemAvailable 4519 MB, segments online 8 offline 0): "
      "leaving the critical online state",
      "D pasr-manager: Source PSI Service exited Critical state for Online mode",
      "I pasr-governor: stateExit = PASR_SUCCESS",
  }));
}

INSTANTIATE_TEST_SUITE_P(Faces, EitherPhone, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Aidl" : "Hidl"; });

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
  lines.erase(lines.begin(), lines.begin() + 3);  // the face, the settings and the PSI mode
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
// online with blocks of it offline: they withhold memory and save nothing,
// so they come back at once, calm or not, and the back-off still holds.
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

TEST_F(PartWayPhone, APartWayOfflineComesBackWhileCalm) {
  start_governor();
  await("attemptOnline = PASR_ONLINED");
  EXPECT_EQ(block_state(56), "online");
  EXPECT_EQ(block_state(57), "online");
  // Looks go on (every 50 ms) under the back-off.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(stop_governor(), 0);

  const std::vector<std::string> lines = story(log_.records());
  const auto online = std::find(lines.begin(), lines.end(), "I pasr-governor: attemptOnline = PASR_ONLINED");
  ASSERT_NE(online, lines.end());
  ASSERT_GE(online - lines.begin(), 4);
  EXPECT_EQ(std::vector<std::string>(online - 4, online + 1), (std::vector<std::string>{
      "I pasr-governor: attemptOffline = PASR_ERROR: no offline request for 3600 s",
      "I pasr-governor: Part-way offline (no trigger, some avg10 0.00, MemAvailable 4273 MB, segments online 8 "
      "offline 0, 1 of them with offline blocks): bringing one segment online",
      "D pasr-manager: Received attemptOnline from 'PSI Service' pri: Critical",
      "D pasr-manager: Successfully onlined one segment",
      "I pasr-governor: attemptOnline = PASR_ONLINED",
  }));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("I pasr-governor: attemptO", 0) == 0; }),
            2);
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
  await("IPasrManager/default is not running; looking again at every check");

  ASSERT_EQ(static_cast<PasrStatus>(manager_->stateExit(PasrSrc::PSI_SERVICE)), PasrStatus::PASR_SUCCESS);
  const android::sp<ServiceProcess> second = new ServiceProcess(manager_);
  ASSERT_EQ(second->registerAsService("default"), android::OK);
  await("stateEnter = PASR_SUCCESS", 2);
  ASSERT_EQ(static_cast<PasrStatus>(manager_->attemptOffline(PasrSrc::POWER_SERVICE, PasrPriority::LOW)),
            PasrStatus::PASR_ERROR);
  sim_.control("pressure some 0.00");
  await("stateExit = PASR_SUCCESS");

  // A second loss is told as the first was.
  ASSERT_TRUE(pasr_host::unregister_service(V1_1::IPasrManager::descriptor, "default"));
  ASSERT_TRUE(pasr_host::unregister_service(V1_0::IPasrManager::descriptor, "default"));
  second->die();
  sim_.control("pressure some 20.00");
  await("getOnlineCount: IPasrManager/default died; connecting again at the next check", 2);
  await("IPasrManager/default is not running; looking again at every check", 2);
  EXPECT_EQ(stop_governor(), 0);

  std::vector<std::string> lines = story(log_.records());
  ASSERT_GT(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 3);  // the face, the settings and the PSI mode
  // Whether a look came while no service was registered depends on timing
  // (and a getService() that waits for the service never sees none).
  lines.erase(std::remove(lines.begin(), lines.end(),
                          "E pasr-governor: IPasrManager/default is not running; looking again at every check"),
              lines.end());
  lines.resize(std::min<size_t>(lines.size(), 18));
  EXPECT_EQ(lines, (std::vector<std::string>{
      "I pasr-governor: Connected to IPasrManager/default",
      "E pasr-manager: Source not entered in any state",
      "I pasr-governor: At start, leaving any state a predecessor left: stateExit = PASR_ERROR",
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
      "E pasr-governor: getOnlineCount: IPasrManager/default died; connecting again at the next check",
  }));
}

}  // namespace
