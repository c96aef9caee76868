// A state write that cannot finish keeps its writer blocked until a signal
// reaches the writer, which then gets EINTR; readers are served meanwhile.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pasr_test {
namespace {

using namespace sim_units;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Blocks a thread in a state write, interrupts it with a signal and checks the error, the delay
// and the block's state afterwards. The handler does nothing, but it has to be installed:
// SIGALRM's default action would end the process, and an ignored signal would not interrupt the
// write. A test waits until the device shows that the write has arrived, signals that one thread,
// and joins it before reading its results. The last test sends no signal and instead frees a hung
// write by clearing its fault.
void on_alarm(int) {}

// SIGALRM handled (not fatal) for the test's lifetime, with or without SA_RESTART.
class AlarmHandler {
 public:
  explicit AlarmHandler(bool restart) {
    struct sigaction action = {};
    action.sa_handler = on_alarm;
    // With SA_RESTART the kernel may restart an interrupted call, without it the call fails with
    // EINTR; the tests want EINTR from the write in both modes.
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
  }
  ~AlarmHandler() { sigaction(SIGALRM, &previous_, nullptr); }

 private:
  struct sigaction previous_;
};

// A thread blocked in one write(2) to a file.
class BlockedWriter {
 public:
  // The thread is started in the body, after all members are initialised. thread_ is declared
  // first, so starting it from an initialiser would let it run before the others are set. The path
  // and bytes are copied into the lambda because the caller's strings may be gone before the
  // thread uses them.
  BlockedWriter(const std::string& path, std::string bytes) {
    thread_ = std::thread([this, path, bytes] {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      started_ = true;
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      // errno is saved straight after the write, before close or another call can change it.
      error_ = n < 0 ? errno : 0;
      result_ = n;
      done_at_ = Clock::now();
      close(fd);
      // Set last, so that a thread seeing done() as true also sees the result, error and time
      // written before it.
      done_ = true;
    });
  }
  ~BlockedWriter() {
    // Destroying a joinable std::thread ends the process, so a test that leaves early still waits
    // here for the write to return.
    if (thread_.joinable()) thread_.join();
  }
  void signal() {
    // The time is taken before the signal is sent, so the measured delay includes its delivery.
    signalled_at_ = Clock::now();
    // Aims at the writer's thread; a signal sent to the whole process could be handled by another
    // thread and leave the write blocked. The thread must not have been joined yet.
    pthread_kill(thread_.native_handle(), SIGALRM);
  }
  void join() { thread_.join(); }
  bool done() const { return done_; }
  ssize_t result() const { return result_; }
  int error() const { return error_; }
  // Meaningful only after signal() and join(), since the two times are plain fields written by
  // different threads.
  Clock::duration signal_to_return() const { return done_at_ - signalled_at_; }

 private:
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  ssize_t result_ = 0;
  int error_ = 0;
  Clock::time_point signalled_at_;
  Clock::time_point done_at_;
};

// Returns void because ASSERT_TRUE requires it; a timeout ends this helper and not the calling
// test.
void wait_for_text(const SimMount& sim, const std::string& file, const std::string& text) {
  ASSERT_TRUE(eventually([&] { return read_path(sim.path(file)).text == text; })) << file;
}

struct InterruptCase {
  const char* name;
  bool sa_restart;
  bool no_room;  // else a hang_write fault
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class SimInterrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(SimInterrupt, SignalEndsTheBlockedOfflineWithEintr) {
  const InterruptCase& c = GetParam();
  // Declared before the writer, so the handler is in place before any signal and is removed only
  // after the writer's thread has been joined.
  AlarmHandler alarm(c.sa_restart);
  DeviceJson device = DeviceJson().blocks(0, 1, "Normal").blocks(1, 2, "Movable").allocated(2, 32_MiB);
  if (c.no_room) {
    // Fills both other blocks, so the 32 MiB in block 2 have nowhere to go and the offline waits
    // for room. The other branch has the fault hold the write instead.
    device.allocated(0, 128_MiB).allocated(1, 128_MiB);
  } else {
    device.fault(2, "hang_write");
  }
  SimMount sim;
  PASR_START_SIM(sim, device);

  BlockedWriter writer(sim.path(state_file(2)), std::string("offline\0", 8));
  wait_for_text(sim, state_file(2), "going-offline\n");
  std::this_thread::sleep_for(50ms);
  // The state already reads going-offline, so the write has reached the device; after 50 ms it
  // must still be blocked there.
  EXPECT_FALSE(writer.done());

  writer.signal();
  writer.join();
  EXPECT_EQ(writer.result(), -1);
  EXPECT_EQ(writer.error(), EINTR);
  EXPECT_LT(writer.signal_to_return(), 1s);
  // The interrupted offline is undone: the block is online again and still holds its 32 MiB.
  EXPECT_EQ(sim.read(state_file(2)), "online\n");
  EXPECT_EQ(sim.read(allocated_file(2)), std::to_string(32_MiB) + "\n");
  EXPECT_EQ(sim.state()["counters"]["interrupted_writes"], 1);
}

INSTANTIATE_TEST_SUITE_P(Causes, SimInterrupt,
                         testing::Values(InterruptCase{"HangNoRestart", false, false},
                                         InterruptCase{"HangRestart", true, false},
                                         InterruptCase{"NoRoomNoRestart", false, true},
                                         InterruptCase{"NoRoomRestart", true, true}),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

TEST(SimInterruptOnline, SignalEndsAHungOnlineAndTheBlockStaysOffline) {
  AlarmHandler alarm(true);
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson().blocks(0, 2, "Normal").offline_blocks(2, 1).fault(2, "hang_write"));

  BlockedWriter writer(sim.path(state_file(2)), std::string("online\0", 7));
  // A hung online leaves the state file at "offline", so there is no text to wait for. The fault
  // counter is what shows that the write has arrived and a signal will now find it blocked.
  ASSERT_TRUE(eventually([&] { return sim.state()["counters"]["faults_hit"] == 1; }));
  EXPECT_EQ(sim.read(state_file(2)), "offline\n");
  writer.signal();
  writer.join();
  EXPECT_EQ(writer.error(), EINTR);
  EXPECT_LT(writer.signal_to_return(), 1s);
  EXPECT_EQ(sim.read(state_file(2)), "offline\n");
}

TEST(SimInterruptOnline, ReadersAndOtherWritersDuringAHang) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(40, "hang_write"));

  BlockedWriter hung(sim.path(state_file(40)), "offline");
  wait_for_text(sim, state_file(40), "going-offline\n");
  // Every file stays readable while the write hangs.
  EXPECT_EQ(sim.read(state_file(41)), "online\n");
  // The block's 60 MiB are still counted on it while the offline hangs.
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(60_MiB) + "\n");
  EXPECT_NE(meminfo_kb(sim.read("proc/meminfo"), "MemTotal"), -1);
  EXPECT_FALSE(parse_zoneinfo(sim.read("proc/zoneinfo")).empty());
  EXPECT_EQ(sim.state()["blocks"][38]["state"], "going-offline");  // slot 38: blocks 12 and 13 are holes

  // One hotplug write at a time: the next one waits for the hung one.
  BlockedWriter next(sim.path(state_file(41)), "offline");
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(next.done());
  // Block 41 still reads online and not going-offline, so the second write has not begun its work
  // while it waits its turn.
  EXPECT_EQ(sim.read(state_file(41)), "online\n");

  // Clearing the fault lets the hung write finish, and then the next.
  sim.control("clear 40 hang_write");
  hung.join();
  next.join();
  // Both writes return the full length of "offline", 7 bytes with no terminator, so the wait did
  // not turn into an error or a short count.
  EXPECT_EQ(hung.result(), 7);
  EXPECT_EQ(next.result(), 7);
  EXPECT_EQ(sim.read(state_file(40)), "offline\n");
  EXPECT_EQ(sim.read(state_file(41)), "offline\n");
}

}  // namespace
}  // namespace pasr_test
