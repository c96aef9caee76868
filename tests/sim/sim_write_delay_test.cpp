// The write_delay_ms fault: a state write that takes long and then goes on
// by itself, ends sooner when the fault is cleared, and ends with EINTR when
// the writer gets a signal, as a slow hotplug write on a kernel does.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <future>

namespace pasr_test {
namespace {

using namespace sim_units;

void on_alarm(int) {}

// A write(2) of bytes to path on a thread of its own; its errno, or 0.
class Writer {
 public:
  Writer(const std::string& path, std::string bytes)
      : done_(std::async(std::launch::async, [this, path, bytes] {
          thread_ = pthread_self();
          started_ = true;
          return write_path(path, bytes);
        })) {}
  void signal() {
    while (!started_) std::this_thread::yield();
    pthread_kill(thread_, SIGALRM);
  }
  int result() { return done_.get(); }

 private:
  std::atomic<bool> started_{false};
  pthread_t thread_{};
  std::future<int> done_;
};

bool delay_hit(const SimMount& sim) {
  return eventually([&] { return sim.state()["counters"]["faults_hit"] == 1; });
}

TEST(SimWriteDelay, AHeldOfflineGoesOnOnceTheDelayIsCleared) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(40, "write_delay_ms", 60000));
  EXPECT_EQ(sim.state()["blocks"][38]["faults"], (nlohmann::json{{"write_delay_ms", 60000}}));

  Writer writer(sim.path(state_file(40)), "offline");
  ASSERT_TRUE(delay_hit(sim));
  EXPECT_EQ(sim.read(state_file(40)), "going-offline\n");
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(60_MiB) + "\n");

  sim.control("clear 40 write_delay_ms");
  EXPECT_EQ(writer.result(), 0);
  EXPECT_EQ(sim.read(state_file(40)), "offline\n");
  EXPECT_EQ(sim.state()["counters"]["offlined"], 1);
}

TEST(SimWriteDelay, ShortDelaysEndByThemselvesBothWays) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  sim.control("fault 41 write_delay_ms 30");
  EXPECT_EQ(write_path(sim.path(state_file(41)), "offline"), 0);
  EXPECT_EQ(sim.read(state_file(41)), "offline\n");
  EXPECT_EQ(write_path(sim.path(state_file(41)), "online_movable"), 0);
  EXPECT_EQ(sim.read(state_file(41)), "online\n");
  EXPECT_EQ(sim.state()["counters"]["faults_hit"], 2);
}

TEST(SimWriteDelay, ASignalEndsTheDelayedWriteAndTheBlockStays) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous);
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(40, "write_delay_ms", 60000));

  Writer writer(sim.path(state_file(40)), "offline");
  ASSERT_TRUE(delay_hit(sim));
  writer.signal();
  EXPECT_EQ(writer.result(), EINTR);
  EXPECT_EQ(sim.read(state_file(40)), "online\n");
  EXPECT_EQ(sim.state()["counters"]["interrupted_writes"], 1);
  sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
}  // namespace pasr_test
