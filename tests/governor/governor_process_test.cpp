// pasr-governor as a program: its command line, its start-up, and on the
// simulated phone SIGUSR1's residency and SIGTERM in the middle of pressure,
// which leaves the critical state before the program exits 0.

#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace pasr_test;

namespace {

// The program with its standard error read line by line as it comes.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err[1]);
    fd_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // Reads until a line equal to want has come; false after 20 s or at the end.
  bool await(const std::string& want) {
    return await_line([&](const std::string& line) { return line == want; });
  }
  bool await_line(const std::function<bool(const std::string&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t next = 0;;) {
      for (; next < lines_.size(); ++next) {
        if (next >= seen_ && wanted(lines_[next])) {
          seen_ = next + 1;
          return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
  }

  // Reads to the end; the exit status (a program still running 20 s after
  // its last line is killed: 128 + SIGKILL).
  int wait_exit() {
    while (read_some(20000)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  void signal(int sig) { kill(pid_, sig); }
  // Every line so far, for a failure's message.
  std::string text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof(buf));
    if (n <= 0) return false;
    partial_.append(buf, static_cast<size_t>(n));
    for (size_t eol; (eol = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, eol));
      partial_.erase(0, eol + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;
};

std::vector<std::string> governor_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.find(" pasr-governor: ") == 1) out.push_back(line);
  }
  return out;
}

TEST(GovernorProgram, ResidencyOnSigusr1AndNoVetoLeftAfterSigterm) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  Program governor({PASR_GOVERNOR_PATH, "--sysroot", sim.root(), "--prop", "ro.vendor.pasr.governor.hold_ms=0",
                    "--prop", "ro.vendor.pasr.governor.check_interval_ms=100", "--prop",
                    "ro.vendor.pasr.governor.offline_floor_mb=4100", "--prop",
                    "ro.vendor.pasr.governor.self_refresh_uw_per_gb=600"});
  ASSERT_TRUE(governor.await("I pasr-governor: attemptOffline = PASR_OFFLINED")) << governor.text();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  governor.signal(SIGUSR1);
  // Seconds as counted so far: at least the one and a half slept.
  std::string residency;
  ASSERT_TRUE(governor.await_line([&](const std::string& line) {
    residency = line;
    return line.rfind("I pasr-governor: Segment 6 offline ", 0) == 0;
  }));
  EXPECT_NE(residency, "I pasr-governor: Segment 6 offline 0 s (offline now)");
  EXPECT_EQ(residency.substr(residency.size() - 16), " s (offline now)") << residency;

  sim.control("pressure some 30");
  ASSERT_TRUE(governor.await("I pasr-governor: attemptOnline = PASR_ONLINED"));
  governor.signal(SIGTERM);
  EXPECT_EQ(governor.wait_exit(), 0);

  std::vector<std::string> lines = governor_lines(governor.lines());
  const auto usr1 = std::find(lines.begin(), lines.end(), residency);
  ASSERT_NE(usr1, lines.end());
  EXPECT_EQ(*(usr1 + 2), "I pasr-governor: Offline in all: 0.000 GB-hours");
  ASSERT_LT(usr1 + 3, lines.end());
  EXPECT_EQ(*(usr1 + 3),
            "I pasr-governor: Estimated self-refresh energy saved: 0.000 mWh at 600 uW per GB");
  const auto term = std::find(lines.begin(), lines.end(), "I pasr-governor: Signal 15: stopping");
  ASSERT_NE(term, lines.end());
  // The state goes first, with the figures of the last look (whether that
  // came before or after the segment came back).
  ASSERT_LT(term + 2, lines.end());
  EXPECT_EQ((term + 1)->rfind("I pasr-governor: Stopping (", 0), 0u) << *(term + 1);
  EXPECT_EQ((term + 1)->substr((term + 1)->find(" MB, ")),
            " MB, segments online 8 offline 0): leaving the critical online state");
  EXPECT_EQ(*(term + 2), "I pasr-governor: release = released");
  ASSERT_LT(term + 3, lines.end());
  EXPECT_EQ((term + 3)->rfind("I pasr-governor: Residency over ", 0), 0u) << *(term + 3);
  EXPECT_EQ(lines.back(), "I pasr-governor: Stopped");
  // A clean stop is not an error of the service's either.
  for (const std::string& line : governor.lines()) EXPECT_EQ(line.find("thread pool"), std::string::npos) << line;
  // The manager saw the state left.
  EXPECT_NE(std::find(governor.lines().begin(), governor.lines().end(),
                      "D pasr-manager: Source PSI Service exited Critical state for Online mode"),
            governor.lines().end());
}

TEST(GovernorProgram, BadCommandLinesAndHelp) {
  const char kUsage[] = "usage: pasr-governor [--sysroot DIR] [--hidl-service] [--prop NAME=VALUE]...";
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--prop", "novalue"}, 2, {"pasr-governor: --prop takes NAME=VALUE, got 'novalue'"}},
      {{"--prop", "=1"}, 2, {"pasr-governor: --prop takes NAME=VALUE, got '=1'"}},
      {{"--bogus\x1b[2J\a"}, 2, {"pasr-governor: unknown option '--bogus\\x1b[2J\\x07'", kUsage}},
      {{"-x"}, 2, {"pasr-governor: unknown option '-x'", kUsage}},
      {{"--hidl-service=1"}, 2, {"pasr-governor: unknown option '--hidl-service=1'", kUsage}},
      {{"--sysroot"}, 2, {"pasr-governor: '--sysroot' needs a value", kUsage}},
      {{"extra"}, 2, {"pasr-governor: unexpected argument 'extra'", kUsage}},
      {{"--sysroot", "/nonexistent/x"}, 1,
       {"pasr-governor: --sysroot '/nonexistent/x': No such file or directory (ENOENT)"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {PASR_GOVERNOR_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program governor(args);
    EXPECT_EQ(governor.wait_exit(), c.status) << c.args[0];
    EXPECT_EQ(governor.lines(), c.lines) << c.args[0];
  }
  Program help({PASR_GOVERNOR_PATH, "--help"});
  EXPECT_EQ(help.wait_exit(), 0);
  ASSERT_FALSE(help.lines().empty());
  EXPECT_EQ(help.lines().front(), kUsage);
}

// Its service manages the device: beside a pasrctl session it would disagree
// with it.
TEST(GovernorProgram, ASysrootInUseIsRefused) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const int lock = open(sim.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  Program governor({PASR_GOVERNOR_PATH, "--sysroot", sim.root()});
  EXPECT_EQ(governor.wait_exit(), 1);
  ASSERT_EQ(governor.lines().size(), 1u) << governor.text();
  EXPECT_EQ(governor.lines()[0].rfind("pasr-governor: '" + sim.root() + "' is in use by another session", 0), 0u)
      << governor.lines()[0];
  close(lock);
}

// The service waits up to 10 s for the memory-offline driver; a stop asked
// for meanwhile is taken at once.
TEST(GovernorProgram, SigtermDuringTheDriverWaitStopsIt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SimMount sim;
    PASR_START_SIM(sim, DeviceJson::phone().without_mem_offline());
    Program governor({PASR_GOVERNOR_PATH, "--sysroot", sim.root()});
    ASSERT_TRUE(governor.await_line([](const std::string& line) { return line.find("Waiting up to ") != std::string::npos; }))
        << governor.text();
    governor.signal(sig);
    EXPECT_EQ(governor.wait_exit(), 0);
    EXPECT_EQ(governor.lines().back(),
              "pasr-governor: signal " + std::to_string(sig) + " before the service came up: stopping");
  }
}

// A device whose service speaks only HIDL declares no AIDL instance.
TEST(GovernorProgram, OverTheHidlServiceItSpeaksHidl) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  Program governor({PASR_GOVERNOR_PATH, "--sysroot", sim.root(), "--hidl-service"});
  ASSERT_TRUE(governor.await("I pasr-governor: Speaking HIDL 1.1: vendor.xol.memory.pasrmanager.IPasrManager/default "
                             "is not declared"))
      << governor.text();
  ASSERT_TRUE(governor.await("I pasr-governor: Connected to IPasrManager/default")) << governor.text();
  governor.signal(SIGTERM);
  EXPECT_EQ(governor.wait_exit(), 0);
}

// Each SIGUSR1 asks for a report; a storm of them gets one a second, and
// the looks go on meanwhile.
TEST(GovernorProgram, ASigusr1StormIsDrained) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().set("psi_triggers", false));
  Program governor({PASR_GOVERNOR_PATH, "--sysroot", sim.root(), "--prop", "ro.vendor.pasr.governor.hold_ms=0",
                    "--prop", "ro.vendor.pasr.governor.check_interval_ms=100", "--prop",
                    "ro.vendor.pasr.governor.offline_floor_mb=1600", "--prop",
                    "ro.vendor.pasr.governor.online_floor_mb=0"});
  ASSERT_TRUE(governor.await("I pasr-governor: Connected to vendor.xol.memory.pasrmanager.IPasrManager/default "
                             "(interface version 2)"))
      << governor.text();
  std::atomic<bool> storm{true};
  std::thread signals([&] {
    while (storm) {
      governor.signal(SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  storm = false;
  signals.join();
  governor.signal(SIGTERM);
  EXPECT_EQ(governor.wait_exit(), 0);
  const std::vector<std::string> lines = governor_lines(governor.lines());
  const auto starts = [&](const char* prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // Two or three in the storm's 1.5 s, one at the stop.
  EXPECT_LE(starts("I pasr-governor: Residency over "), 4);
  EXPECT_GE(starts("I pasr-governor: Residency over "), 2);
  // A segment offline at each look (10 a second) until the service
  // refuses the fifth.
  EXPECT_EQ(starts("I pasr-governor: attemptOffline = PASR_OFFLINED"), 4) << governor.text();
  EXPECT_EQ(starts("I pasr-governor: attemptOffline = PASR_ERROR: no offline request for 300 s"), 1);
}

}  // namespace
