// The 7-second bound on an offline write, in a process with other threads:
// the alarm must reach the thread that writes, not whichever thread the
// kernel picks, or the request would hang.

#include "hotplug/block_hotplug.h"
#include "hotplug/segment_ops.h"
#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

// Threads that do nothing until released: candidates for a process-wide signal.
class IdleThreads {
 public:
  explicit IdleThreads(int count) {
    for (int k = 0; k < count; ++k) {
      threads_.emplace_back([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return done_; });
      });
    }
  }
  ~IdleThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

TEST(WriteAlarm, AHungOfflineWriteEndsAndTheRequestFailsCleanly) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(57, "hang_write"));
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  take_lines(log);

  IdleThreads idle(6);
  pthread_t worker_thread = 0;
  std::promise<void> started;
  std::future<PasrStatus> result = std::async(std::launch::async, [&] {
    worker_thread = pthread_self();
    started.set_value();
    return impl::__attemptOffline(0, 2);
  });
  started.get_future().wait();
  // Generous: the bound is 7 s; past this the alarm has certainly missed.
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the request is still blocked in its write";
    pthread_kill(worker_thread, SIGALRM);  // release it, so the test can end
  }
  EXPECT_EQ(result.get(), PasrStatus::PASR_ERROR);

  const Lines got = take_lines(log);
  const std::vector<std::string> expected_tail = {
      "D Signal_Handler: 14",
      "E Failed to offline one segment",
  };
  auto signal_line = std::find(got.begin(), got.end(), expected_tail[0]);
  ASSERT_NE(signal_line, got.end()) << testing::PrintToString(got);
  EXPECT_EQ(*(signal_line + 1), expected_tail[1]) << testing::PrintToString(got);
  EXPECT_EQ(std::count(got.begin(), got.end(), expected_tail[0]), 1);  // one alarm, for the hung write
  EXPECT_EQ(std::count(got.begin(), got.end(), "D Offlined memblock: 56"), 1);
  EXPECT_EQ(table_disagreement(sim.state()), "");
  EXPECT_EQ(impl::g_pasr_manager->ddr_segments[6].memblocks_state[1], 0);
  EXPECT_EQ(sim.read("sys/devices/system/memory/memory57/state"), "online\n");

  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}

namespace {

// The kernel id of this process's SIGALRM timer, as /proc/self/timers lists it; -1 when none.
long alarm_timer_id() {
  std::ifstream timers("/proc/self/timers");
  std::string line;
  long id = -1;
  while (std::getline(timers, line)) {
    if (line.rfind("ID: ", 0) == 0) id = std::stol(line.substr(4));
    if (line.rfind("signal: 14/", 0) == 0 && id >= 0) return id;
  }
  return -1;
}

}  // namespace

TEST(WriteAlarm, TheOfflineWriteIsBoundBySevenSeconds) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(57, "hang_write"));
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  take_lines(log);

  std::future<int32_t> result = std::async(std::launch::async, [] { return impl::pasr_offline_block(57); });
  long id = -1;
  while (id < 0 && result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    id = alarm_timer_id();
  }
  ASSERT_GE(id, 0) << "no alarm was armed around the write";
  // The armed value, read while the write hangs: what is left of the bound.
  struct itimerspec left = {};
  ASSERT_EQ(syscall(SYS_timer_gettime, static_cast<int>(id), &left), 0);
  const long long left_ns = static_cast<long long>(left.it_value.tv_sec) * 1000000000 + left.it_value.tv_nsec;
  EXPECT_LE(left_ns, 7000000000LL);
  EXPECT_GT(left_ns, 6000000000LL);
  EXPECT_EQ(left.it_interval.tv_sec, 0);
  EXPECT_EQ(left.it_interval.tv_nsec, 0);

  sim.control("clear 57 hang_write");  // the write goes on and completes
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(matching(take_lines(log), "Offlined"), Lines{"D Offlined memblock: 57"});
  EXPECT_EQ(alarm_timer_id(), -1);

  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}
