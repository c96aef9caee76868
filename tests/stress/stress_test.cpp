// Stress and soak on the simulated device: client threads send random mixed
// requests for a bounded time while the device injects faults; afterwards the
// table agrees with the device, every request got a defined answer, and no
// descriptor was leaked. One summary line tells what happened.
//
//   PASR_STRESS_SECONDS  how long the clients run (default 8; CI runs briefly,
//                        a soak sets minutes)
//   PASR_STRESS_THREADS  how many clients (default 4)

#include "service/PasrManager.h"

#include "state/manager_state.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <host/log_capture.h>
#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Clock = std::chrono::steady_clock;

namespace {

long env_number(const char* name, long fallback) {
  const char* text = getenv(name);
  return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : fallback;
}

// Descriptors open now, not counting the two statistics files the readers
// keep open: whether those are open depends on whether the last read failed.
size_t open_descriptors() {
  close_statistics_files();
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The answers clients got, by kind.
class Tally {
 public:
  void status(PasrStatus s) {
    std::lock_guard<std::mutex> guard(lock_);
    ++requests_;
    switch (s) {
      case PasrStatus::PASR_ERROR: ++by_name_["PASR_ERROR"]; break;
      case PasrStatus::PASR_OFFLINED: ++by_name_["PASR_OFFLINED"]; break;
      case PasrStatus::PASR_ONLINED: ++by_name_["PASR_ONLINED"]; break;
      case PasrStatus::PASR_SUCCESS: ++by_name_["PASR_SUCCESS"]; break;
      default: ++by_name_["undefined"]; break;
    }
  }
  void query(bool defined) {
    std::lock_guard<std::mutex> guard(lock_);
    ++requests_;
    ++by_name_[defined ? "queries" : "undefined"];
  }
  size_t requests() const { return requests_; }
  size_t count(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return by_name_[name];
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string out;
    for (const auto& [name, count] : by_name_) out += (out.empty() ? "" : " ") + name + " " + std::to_string(count);
    return out;
  }

 private:
  std::mutex lock_;
  size_t requests_ = 0;
  std::map<std::string, size_t> by_name_;
};

void client(impl::PasrManager& service, unsigned seed, Clock::time_point end, Tally& tally) {
  std::mt19937 random(seed);
  while (Clock::now() < end) {
    const uint32_t src = random() % 5, pri = random() % 5, mode = random() % 3;
    switch (random() % 10) {
      case 0: case 1: tally.status(service.attemptOffline_1_1(src, pri)); break;
      case 2: tally.status(service.attemptOnline_1_1(src, pri)); break;
      case 3: tally.status(service.attemptOfflineAll_1_1(src, 2)); break;
      case 4: tally.status(service.attemptOnlineAll_1_1(src, pri)); break;
      case 5: tally.status(service.stateEnter_1_1(src, pri, mode)); break;
      case 6: tally.status(service.stateExit_1_1(src)); break;
      case 7: {
        const uint32_t online = service.getOnlineCount(), offline = service.getOfflineCount();
        tally.query(online <= 8 && offline <= 8);
        break;
      }
      case 8: tally.query(static_cast<int32_t>(service.getSegmentAllocatedMem(random() % 10)) >= -1); break;
      default:
        service.getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t count) {
          tally.query(count == 0 || count == 8);
        });
    }
  }
}

// Faults that a kernel can show while requests run: refused and hung writes,
// unreadable statistics and allocated-bytes files, slow reads, memory moving.
// rss_half_time: the resident size when half the run is over, so that growth
// over the run shows apart from what starting the clients took once.
size_t inject_faults(SimMount& sim, Clock::time_point end, pasr_host::LogCapture& log, long* rss_half_time) {
  const Clock::time_point half_time = Clock::now() + (end - Clock::now()) / 2;
  std::mt19937 random(99);
  size_t injected = 0;
  bool hung_once = false;
  while (Clock::now() < end) {
    const unsigned block = 32 + random() % 32;
    switch (random() % 7) {
      case 0: sim.control("fault " + std::to_string(block) + " refuse_write"); break;
      case 1: sim.control("fault " + std::to_string(block) + " allocated_unreadable"); break;
      case 2: sim.control("fault " + std::to_string(block) + " allocated_delay_ms 5"); break;
      case 3: sim.control(std::string("fault ") + (random() % 2 ? "meminfo" : "zoneinfo") + " unreadable"); break;
      case 4:
        try {  // refused for a block that is offline now
          sim.device().control("allocated " + std::to_string(block) + " " + std::to_string((random() % 96) << 20));
        } catch (const std::runtime_error&) {
          continue;
        }
        break;
      case 5:
        if (!hung_once) {  // each hung write holds the service for its 7-second alarm
          sim.control("fault " + std::to_string(block) + " hang_write");
          hung_once = true;
        }
        break;
      default: sim.control("clear all"); break;
    }
    ++injected;
    log.take();  // the clients' lines are not kept
    if (*rss_half_time == 0 && Clock::now() >= half_time) *rss_half_time = rss_kb();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  sim.control("clear all");
  return injected;
}

}  // namespace

TEST(Stress, RandomRequestsUnderInjectedFaults) {
  const long seconds = env_number("PASR_STRESS_SECONDS", 8);
  const long threads = env_number("PASR_STRESS_THREADS", 4);
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  android::sp<impl::PasrManager> service = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);

  // A first round of every request, so that buffers grown once are not counted.
  Tally warm_up;
  client(*service, 7, Clock::now() + std::chrono::milliseconds(300), warm_up);
  log.take();
  const size_t fds_before = open_descriptors();
  const long rss_before = rss_kb();

  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  Tally tally;
  std::vector<std::thread> clients;
  for (long t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] { client(*service, 1000 + static_cast<unsigned>(t), end, tally); });
  }
  long rss_half_time = 0;
  const size_t injected = inject_faults(sim, end, log, &rss_half_time);
  for (std::thread& c : clients) c.join();
  log.take();

  const std::string disagreement = table_disagreement(sim.state());
  const size_t fds_after = open_descriptors();
  const long rss_after = rss_kb();
  printf("stress: %zu requests in %ld s by %ld clients, %zu faults injected, answers: %s, "
         "disagreements %d%s%s, open descriptors %zu -> %zu, rss %ld kB at start, %ld at half time, %ld at end\n",
         tally.requests(), seconds, threads, injected, tally.text().c_str(), disagreement.empty() ? 0 : 1,
         disagreement.empty() ? "" : ": ", disagreement.c_str(), fds_before, fds_after, rss_before, rss_half_time, rss_after);

  EXPECT_EQ(disagreement, "");
  EXPECT_EQ(tally.count("undefined"), 0u);
  EXPECT_GT(tally.requests(), 0u);
  EXPECT_EQ(fds_after, fds_before);
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}
