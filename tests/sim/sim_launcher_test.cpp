// The launcher and the SimMount fixture: start, stop, clean-up after the
// owner dies, and skipping or failing when FUSE is not there.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace pasr_test {
namespace {

using namespace sim_units;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool listed_as_mount(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    if (line.find(" " + path + " ") != std::string::npos) return true;
  }
  return false;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) unsetenv(name_);
    else setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST(SimLauncher, StopUnmountsAndRemovesTheDirectory) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string root = sim.root();
  EXPECT_TRUE(listed_as_mount(root));
  EXPECT_EQ(sim.device().path("proc/meminfo"), root + "/proc/meminfo");

  sim.device().stop();
  sim.device().stop();
  EXPECT_FALSE(listed_as_mount(root));
  EXPECT_FALSE(exists(parent_of(root)));
}

TEST(SimLauncher, StopsWhileAWriteHangsAndFilesAreOpen) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().fault(40, "hang_write"));
  const std::string root = sim.root();
  const int open_file = open(sim.path("proc/meminfo").c_str(), O_RDONLY);
  ASSERT_GE(open_file, 0);
  std::thread writer([path = sim.path(state_file(40))] { write_path(path, "offline"); });
  ASSERT_TRUE(eventually([&] { return read_path(sim.path(state_file(40))).text == "going-offline\n"; }));

  sim.stop();
  writer.join();  // the hung write ended with the device
  EXPECT_FALSE(listed_as_mount(root));
  EXPECT_FALSE(exists(parent_of(root)));
  close(open_file);
}

TEST(SimLauncher, StopCleansUpAfterTheDeviceDied) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string root = sim.root();
  const int kept = open(sim.path("proc/meminfo").c_str(), O_RDONLY);
  kill(sim.device().pid(), SIGKILL);
  ASSERT_TRUE(eventually([&] { return read_path(sim.path("proc/meminfo")).error == ENOTCONN; }));

  // Another device's start sweeps dead devices, but this one's owner lives.
  {
    SimMount other;
    PASR_START_SIM(other, DeviceJson::phone());
  }
  EXPECT_EQ(read_path(sim.path("proc/meminfo")).error, ENOTCONN);
  EXPECT_TRUE(listed_as_mount(root));

  sim.stop();
  EXPECT_FALSE(listed_as_mount(root));
  EXPECT_FALSE(exists(parent_of(root)));
  close(kept);
}

// A device started by a child process, which then waits to be killed.
struct OwnedElsewhere {
  pid_t owner = -1;
  pid_t simfs = -1;
  std::string root;  // empty when the child could not start one
};

OwnedElsewhere start_in_child() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  OwnedElsewhere device;
  device.owner = fork();
  if (device.owner == 0) {
    close(pipe_fds[0]);
    try {
      auto started = pasr_sim::SimDevice::start_json(DeviceJson::phone().text());
      const std::string line = std::to_string(started->pid()) + " " + started->root() + "\n";
      if (write(pipe_fds[1], line.data(), line.size()) < 0) _exit(1);
      pause();
    } catch (...) {
    }
    _exit(1);
  }
  close(pipe_fds[1]);
  std::string line;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipe_fds[0]);
  if (line.empty()) {
    waitpid(device.owner, nullptr, 0);
    return device;
  }
  device.simfs = std::stoi(line);
  device.root = line.substr(line.find(' ') + 1);
  return device;
}

bool gone_within_10s(const std::string& root) {
  return eventually([&] { return !listed_as_mount(root) && !exists(parent_of(root)); });
}

TEST(SimLauncher, ADeadOwnersDeviceUnmountsAndCleansUp) {
  const OwnedElsewhere device = start_in_child();
  if (device.root.empty()) {
    if (fuse_required()) FAIL() << "the owner could not start a device";
    GTEST_SKIP() << "FUSE is not available";
  }
  ASSERT_TRUE(listed_as_mount(device.root));

  kill(device.owner, SIGKILL);
  waitpid(device.owner, nullptr, 0);
  EXPECT_TRUE(gone_within_10s(device.root));
}

TEST(SimLauncher, WhatDeadOwnerAndDeviceLeftIsSweptAtTheNextStart) {
  const OwnedElsewhere device = start_in_child();
  if (device.root.empty()) {
    if (fuse_required()) FAIL() << "the owner could not start a device";
    GTEST_SKIP() << "FUSE is not available";
  }
  kill(device.simfs, SIGKILL);
  kill(device.owner, SIGKILL);
  waitpid(device.owner, nullptr, 0);
  // Dead: nobody is left to unmount it. (Another test starting a device
  // meanwhile may already have swept it away.)
  struct statfs fs;
  ASSERT_TRUE(eventually([&] {
    return statfs(device.root.c_str(), &fs) != 0 && (errno == ENOTCONN || errno == ENOENT);
  }));

  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  EXPECT_TRUE(gone_within_10s(device.root));
}

// A device whose daemon is stopped (as under a debugger) never answers; a
// later start neither waits for it nor sweeps it: not when its owner's lock
// says the owner lives, nor when nothing tells (the lock file is gone) and
// only the mount's probe could. (Were the owner to die, the kernel would
// wake the daemon with SIGHUP, its process group orphaned.)
TEST(SimLauncher, AStoppedDeviceHoldsUpNoStart) {
  for (const bool lock_gone : {false, true}) {
    SCOPED_TRACE(lock_gone ? "lock file gone" : "owner's lock held");
    SimMount stopped;
    PASR_START_SIM(stopped, DeviceJson::phone());
    const std::string root = stopped.root();
    if (lock_gone) {
      ASSERT_EQ(unlink((parent_of(root) + "/owner.lock").c_str()), 0);
    }
    ASSERT_EQ(kill(stopped.device().pid(), SIGSTOP), 0);

    std::packaged_task<bool()> start([] {
      SimMount next;
      return next.start(DeviceJson::phone());
    });
    std::future<bool> started = start.get_future();
    std::thread starter(std::move(start));
    EXPECT_EQ(started.wait_for(10s), std::future_status::ready) << "a start waited for the stopped device";
    EXPECT_TRUE(listed_as_mount(root));  // not swept
    kill(stopped.device().pid(), SIGCONT);  // releases a start that waits, so the test ends
    starter.join();
    EXPECT_TRUE(started.get());
  }
}

// A lock file the launcher did not make is no owner's lock it can judge:
// the dead device it sits in is left as it is, and named.
TEST(SimLauncher, ADeadDeviceWithAForeignLockIsLeftAndNamed) {
  char pattern[] = "/tmp/pasr-sim-foreign.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  ScopedEnv tmpdir("TMPDIR", tmp);
  const OwnedElsewhere device = start_in_child();
  if (device.root.empty()) {
    rmdir(tmp.c_str());
    if (fuse_required()) FAIL() << "the owner could not start a device";
    GTEST_SKIP() << "FUSE is not available";
  }
  kill(device.simfs, SIGKILL);
  kill(device.owner, SIGKILL);
  waitpid(device.owner, nullptr, 0);
  // The daemon is not ours to wait for: the mount is dead once it answers
  // ENOTCONN, and only a dead mount is judged by its lock.
  struct statfs fs;
  ASSERT_TRUE(eventually([&] { return statfs(device.root.c_str(), &fs) != 0 && errno == ENOTCONN; }));
  const std::string base = parent_of(device.root);
  ASSERT_EQ(unlink((base + "/owner.lock").c_str()), 0);
  ASSERT_EQ(mkdir((base + "/owner.lock").c_str(), 0700), 0);

  testing::internal::CaptureStderr();
  {
    SimMount sim;
    sim.start(DeviceJson::phone());
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "pasr-sim: leaving " + base +
                      " as it is: its owner.lock is not the launcher's lock file; run fusermount3 -u " + device.root +
                      ", then remove the directory by hand\n");
  EXPECT_TRUE(exists(base + "/owner.lock"));
  EXPECT_TRUE(listed_as_mount(device.root));

  // By hand, as the line says: the dead mount refuses removal until it is unmounted.
  const std::string remove = "rm -rf '" + base + "' 2>/dev/null";
  EXPECT_NE(system(remove.c_str()), 0);
  EXPECT_EQ(system(("fusermount3 -u '" + device.root + "'").c_str()), 0);
  EXPECT_EQ(system(remove.c_str()), 0);
  EXPECT_EQ(rmdir(tmp.c_str()), 0);
}

TEST(SimLauncher, RequestStopLetsTheDeviceCleanUpByItself) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string root = sim.root();
  sim.device().request_stop();
  EXPECT_TRUE(gone_within_10s(root));
  sim.stop();
}

TEST(SimLauncher, StartErrorsSayWhy) {
  try {
    pasr_sim::SimDevice::start_json(R"({"block_size_bytes": "3M", "blocks": []})");
    FAIL() << "started";
  } catch (const pasr_sim::SimStartError& e) {
    EXPECT_EQ(e.reason(), pasr_sim::SimStartError::Reason::kBadDescription);
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("pasr-simfs exited with status 2: pasr-simfs: /", 0), 0u) << what;
    EXPECT_NE(what.find("/device.json: block_size_bytes: must be a power of two of at least 1M"),
              std::string::npos)
        << what;
  }
  pasr_sim::LaunchOptions options;
  options.simfs_path = "/nonexistent/pasr-simfs";
  try {
    pasr_sim::SimDevice::start_file(std::string(PASR_SIM_DEVICES_DIR) + "/default.json", options);
    FAIL() << "started";
  } catch (const pasr_sim::SimStartError& e) {
    EXPECT_EQ(e.reason(), pasr_sim::SimStartError::Reason::kFailed);
    EXPECT_EQ(std::string(e.what()), "cannot run /nonexistent/pasr-simfs: No such file or directory (ENOENT)");
  }
}

// A stand-in for pasr-simfs on a machine without FUSE.
class NoFuse : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pasr-sim-nofuse.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(script()) << "#!/bin/sh\n"
                               "echo 'pasr-simfs: FUSE is not available: /dev/fuse: No such file or directory (ENOENT)' >&2\n"
                               "exit 3\n";
    chmod(script().c_str(), 0755);
  }
  void TearDown() override {
    unlink(script().c_str());
    rmdir(dir_.c_str());
  }
  std::string script() const { return dir_ + "/pasr-simfs"; }

  // What one start records as the test's results.
  void start_with(const std::string& require, testing::TestPartResultArray* results) {
    ScopedEnv simfs("PASR_SIMFS", script());
    ScopedEnv required("PASR_REQUIRE_FUSE", require);
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, results);
    SimMount sim;
    started_ = sim.start(DeviceJson::phone());
  }

  std::string dir_;
  bool started_ = true;
};

TEST_F(NoFuse, SimMountSkips) {
  testing::TestPartResultArray results;
  start_with("0", &results);
  EXPECT_FALSE(started_);
  ASSERT_EQ(results.size(), 1);
  EXPECT_TRUE(results.GetTestPartResult(0).skipped());
  EXPECT_EQ(std::string(results.GetTestPartResult(0).message()),
            "FUSE is not available, so the simulated device cannot be mounted: pasr-simfs exited with "
            "status 3: pasr-simfs: FUSE is not available: /dev/fuse: No such file or directory (ENOENT)");
}

TEST_F(NoFuse, SimMountFailsWhenFuseIsRequired) {
  testing::TestPartResultArray results;
  start_with("1", &results);
  EXPECT_FALSE(started_);
  ASSERT_EQ(results.size(), 1);
  EXPECT_TRUE(results.GetTestPartResult(0).fatally_failed());
  EXPECT_EQ(std::string(results.GetTestPartResult(0).message()),
            "Failed\nPASR_REQUIRE_FUSE=1 but the simulated device cannot be mounted: pasr-simfs exited with "
            "status 3: pasr-simfs: FUSE is not available: /dev/fuse: No such file or directory (ENOENT)");
}

}  // namespace
}  // namespace pasr_test
