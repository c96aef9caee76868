// pasr-simfs run by hand, as a user would: unmounting it with fusermount3,
// or a stop signal, ends it with status 0, also straight after many
// concurrent writers or with a write held.

#include "sim/launcher.h"
#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace pasr_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run_quietly(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One pasr-simfs process on a private mount point, its stderr in a file.
class HandRun {
 public:
  HandRun() {
    char pattern[] = "/tmp/pasr-sim-unmount.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    mountpoint_ = dir_ + "/mnt";
    mkdir(mountpoint_.c_str(), 0755);
  }
  ~HandRun() {
    if (pid_ > 0) {
      run_quietly({"fusermount3", "-u", "-z", mountpoint_});
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(err_path().c_str());
    rmdir(mountpoint_.c_str());
    rmdir(dir_.c_str());
  }

  // False when nothing got mounted within ten seconds.
  bool start(const std::string& description) {
    std::vector<std::string> words = {pasr_sim::default_simfs_path(), description, mountpoint_};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return false;
    }
    struct stat st;
    return eventually([&] { return stat(path("sim-control").c_str(), &st) == 0 || exited(); }) &&
           !exited();
  }

  std::string path(const std::string& relative) const { return mountpoint_ + "/" + relative; }
  bool signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }
  int unmount() const { return run_quietly({"fusermount3", "-u", mountpoint_}); }
  int unmount_lazily() const { return run_quietly({"fusermount3", "-u", "-z", mountpoint_}); }

  // The exit status within ten seconds, or -1 (still running) or -2 (killed by a signal).
  int wait_for_exit() {
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!exited() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (!exited()) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
  }

  std::string err() const {
    std::ifstream in(err_path());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool exited() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  std::string err_path() const { return dir_ + "/stderr"; }

  std::string dir_;
  std::string mountpoint_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// Writers hold files open while the mount is detached (fusermount3 -u -z),
// then write and close all at once: the last close ends the mount while
// the kernel still has their releases to hand over, the moment at which it
// answers a reader ECONNABORTED rather than ENODEV.
TEST(SimUnmount, UnmountWhileWritersFinishAlwaysExitsZero) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt + 1));
    HandRun run;
    if (!run.start(std::string(PASR_SIM_DEVICES_DIR) + "/default.json")) {
      if (fuse_required()) FAIL() << "pasr-simfs did not mount: " << run.err();
      GTEST_SKIP() << "FUSE is not available: " << run.err();
    }
    std::vector<int> fds;
    for (uint64_t block = 32; block < 64; ++block) {
      fds.push_back(open(run.path(state_file(block)).c_str(), O_WRONLY));
      fds.push_back(open(run.path("sim-control").c_str(), O_WRONLY));
    }
    ASSERT_EQ(run.unmount_lazily(), 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (size_t i = 0; i < fds.size(); ++i) {
      writers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        const std::string text = i % 2 == 0 ? "offline" : "file " + std::to_string(32 + i / 2) + " 4M\n";
        if (write(fds[i], text.data(), text.size()) < 0) {
        }
        close(fds[i]);
      });
    }
    go = true;
    for (std::thread& writer : writers) writer.join();
    ASSERT_EQ(run.wait_for_exit(), 0) << run.err();
  }
}

// Unmounting after writers are done; the unmount is refused while a file
// is still open.
TEST(SimUnmount, UnmountAfterConcurrentWritersExitsZero) {
  HandRun run;
  if (!run.start(std::string(PASR_SIM_DEVICES_DIR) + "/default.json")) {
    if (fuse_required()) FAIL() << "pasr-simfs did not mount: " << run.err();
    GTEST_SKIP() << "FUSE is not available: " << run.err();
  }
  std::vector<std::thread> writers;
  for (uint64_t block = 33; block < 49; ++block) {
    writers.emplace_back([&run, block] {
      for (int i = 0; i < 20; ++i) {
        write_path(run.path(state_file(block)), i % 2 == 0 ? "offline" : "online");
        write_path(run.path("sim-control"), "fault " + std::to_string(block) + " allocated_delay_ms 0\n");
        read_path(run.path("proc/meminfo"));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const int kept = open(run.path("proc/meminfo").c_str(), O_RDONLY);
  EXPECT_NE(run.unmount(), 0);
  close(kept);
  ASSERT_EQ(run.unmount(), 0);
  EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
}

class SimStopSignal : public testing::TestWithParam<int> {};

// The signal ends the write the hang_write fault holds, unmounts and exits
// 0, a PSI trigger being measured the while.
TEST_P(SimStopSignal, UnmountsAndExitsZeroWithAWriteHeld) {
  std::future<int> held;  // goes after the run: should the write still hang, ending the run ends it
  HandRun run;
  if (!run.start(std::string(PASR_SIM_DEVICES_DIR) + "/faults.json")) {
    if (fuse_required()) FAIL() << "pasr-simfs did not mount: " << run.err();
    GTEST_SKIP() << "FUSE is not available: " << run.err();
  }
  held = std::async(std::launch::async, [&run] {
    const int fd = open(run.path(state_file(44)).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const ssize_t n = write(fd, "offline", 7);
    close(fd);
    return n < 0 ? errno : 0;
  });
  ASSERT_TRUE(eventually([&] { return read_path(run.path(state_file(44))).text == "going-offline\n"; }));
  const int trigger = open(run.path("proc/pressure/memory").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(trigger, 0);
  ASSERT_EQ(write(trigger, "some 100000 500000", 19), 19);
  close(trigger);
  const int measured = open(run.path("proc/pressure/memory").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(write(measured, "some 100000 500000", 19), 19);
  // A poll that ends leaves the device its handle, to be let go at the stop.
  pollfd polled = {measured, POLLPRI, 0};
  ASSERT_EQ(poll(&polled, 1, 20), 0);

  ASSERT_TRUE(run.signal(GetParam()));
  EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
  EXPECT_EQ(run.err(), "") << "nothing said, no sanitizer's report";
  close(measured);
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
  EXPECT_NE(held.get(), 0) << "the held write cannot have succeeded";
  struct stat st;
  errno = 0;
  EXPECT_NE(stat(run.path("sim-control").c_str(), &st), 0);
  EXPECT_EQ(errno, ENOENT) << "unmounted, not left a dead mount";
}

INSTANTIATE_TEST_SUITE_P(Signals, SimStopSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace pasr_test
