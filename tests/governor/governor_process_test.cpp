// pasr-governor as a program on the simulated phone: SIGUSR1 logs the
// residency, SIGTERM in the middle of pressure leaves the critical state
// before the program exits 0.

#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

  // Reads to the end; the exit status.
  int wait_exit() {
    while (read_some(20000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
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
  // The manager saw the state left.
  EXPECT_NE(std::find(governor.lines().begin(), governor.lines().end(),
                      "D pasr-manager: Source PSI Service exited Critical state for Online mode"),
            governor.lines().end());
}

}  // namespace
