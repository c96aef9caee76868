// pasrctl sessions and their device: one session per sysroot, a device
// that dies under a session, and descriptions that come through a pipe.

#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {

// A pasrctl that runs while the test talks to it: lines in, lines out.
class LiveTool {
 public:
  explicit LiveTool(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv = {const_cast<char*>(PASRCTL_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(PASRCTL_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~LiveTool() {
    if (in_ >= 0) close(in_);
    finish();
    for (int fd : {out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }
  pid_t pid() const { return pid_; }

  // Sends a line and returns the next line of its standard output ("" when
  // none comes in 10 s, or pasrctl has closed its standard input).
  std::string ask(const std::string& line) {
    if (!send(line + "\n")) return "";
    std::string answer;
    pollfd fd = {out_, POLLIN, 0};
    char c;
    while (poll(&fd, 1, 10000) == 1 && read(out_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }

  // Writes text to its standard input; false when it cannot, as when pasrctl
  // has ended. The SIGPIPE of a write to an ended pasrctl would end the test
  // instead: it is held back on this thread and taken.
  bool send(const std::string& text) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const ssize_t n = write(in_, text.data(), text.size());
    if (n < 0 && errno == EPIPE) {
      const timespec now = {0, 0};
      sigtimedwait(&pipe_signal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n == static_cast<ssize_t>(text.size());
  }

  // Reads its standard error up to a line that starts with prefix; false
  // when none comes in 10 s. What it read is kept for finish().
  bool await_error_line(const std::string& prefix) {
    pollfd fd = {err_, POLLIN, 0};
    size_t line_start = err_seen_.size();
    char c;
    while (poll(&fd, 1, 10000) == 1 && read(err_, &c, 1) == 1) {
      err_seen_ += c;
      if (c != '\n') continue;
      if (err_seen_.compare(line_start, prefix.size(), prefix) == 0) return true;
      line_start = err_seen_.size();
    }
    return false;
  }

  // Closes its standard input and waits for its end: what it printed since, and its exit status.
  ToolRun finish() {
    ToolRun run;
    if (pid_ <= 0) return run;
    run.err = err_seen_;
    if (in_ >= 0) close(in_);
    in_ = -1;
    char buf[4096];
    for (const auto& [fd, text] : {std::pair<int, std::string*>{out_, &run.out}, {err_, &run.err}}) {
      for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) text->append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string err_seen_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The one child process of pid (pasrctl's pasr-simfs), or -1.
pid_t only_child(pid_t pid) {
  std::istringstream children(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  pid_t child = -1;
  children >> child;
  return child;
}

char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// The "Threads:" figure of /proc/PID/status, or 0.
int thread_count(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nThreads:");
  return at == std::string::npos ? 0 : atoi(status.c_str() + at + 9);
}

bool skip_without_fuse(const ToolRun& r) {
  return r.exit_status == 1 && r.err.find("cannot start the simulated device") != std::string::npos &&
         !fuse_required();
}

}  // namespace

// A second session on a sysroot is refused, naming the first's pid, unless
// it asks to run beside it; pasr-client check takes no lock.
TEST(PasrctlSession, ASecondSessionOnOneSysrootIsRefused) {
  SysrootTree tree;
  lay_out_phone(tree);
  LiveTool first({"--sysroot", tree.root()});
  ASSERT_EQ(first.ask("getOnlineCount"), "getOnlineCount = 3");

  const ToolRun second = run_tool(PASRCTL_PATH, {"--sysroot", tree.root(), "getOnlineCount"});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "pasrctl: '" + tree.root() + "' is in use by another session (pid " +
                            std::to_string(first.pid()) + "); --shared runs this one beside it\n");

  const ToolRun beside = run_tool(PASRCTL_PATH, {"--shared", "--sysroot", tree.root(), "getOnlineCount"});
  EXPECT_EQ(beside.exit_status, 0) << beside.err;
  EXPECT_EQ(beside.out, "getOnlineCount = 3\n");
  const ToolRun check = run_tool(PASR_CLIENT_PATH, {"--sysroot", tree.root(), "check"});
  EXPECT_EQ(split_lines(check.out).back(), "check = 7 of 7 prerequisites met");

  EXPECT_EQ(first.finish().exit_status, 0);
  const ToolRun after = run_tool(PASRCTL_PATH, {"--sysroot", tree.root(), "getOnlineCount"});
  EXPECT_EQ(after.exit_status, 0) << after.err;
}

TEST(PasrctlSession, ASecondSessionOnAMountedDeviceIsRefused) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  LiveTool first({"--sysroot", sim.root()});
  ASSERT_EQ(first.ask("attemptOffline 0 1"), "attemptOffline = 1 PASR_OFFLINED");
  const ToolRun second = run_tool(PASRCTL_PATH, {"--sysroot", sim.root(), "attemptOnlineAll", "0", "1"});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err, "pasrctl: '" + sim.root() + "' is in use by another session (pid " +
                            std::to_string(first.pid()) + "); --shared runs this one beside it\n");
  EXPECT_EQ(first.ask("getOfflineCount"), "getOfflineCount = 1");
}

// A device that dies under a session is named after the lines printed, and
// the session ends with status 1: the line that found the device dead runs,
// the next does not. pasrctl looks for its device after each line, so the
// device dies before the first: while pasrctl waits for it, once start-up
// is done. Both lines then go in one write, which pasrctl, alive until it
// has read a line, cannot miss.
TEST(PasrctlSession, ADeviceThatDiesEndsTheSession) {
  LiveTool session({"--sim-default"});
  if (!session.await_error_line("D pasr-manager: memblock states: ")) {
    const ToolRun r = session.finish();
    if (skip_without_fuse(r)) GTEST_SKIP() << "FUSE is unavailable here: " << r.err;
    FAIL() << r.err;
  }
  const pid_t simfs = only_child(session.pid());
  ASSERT_GT(simfs, 0);
  ASSERT_EQ(kill(simfs, SIGKILL), 0);
  // Dead once its last thread is, and with it the mount.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(process_state(simfs) == 'Z' && thread_count(simfs) == 1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ASSERT_TRUE(session.send("attemptOffline 0 1\ngetOnlineCount\n"));
  const ToolRun r = session.finish();
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out, "attemptOffline = -10 PASR_ERROR\n");
  const Lines err = split_lines(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "pasrctl: the simulated device went away: pasr-simfs was killed by SIGKILL");
}

// A description that comes through a pipe is read once, by the device.
TEST(PasrctlSession, ADescriptionFromAPipe) {
  const std::string description = std::string(PASR_SOURCE_DIR) + "/sim/devices/default.json";
  const char* const scripts[] = {
      "exec \"$0\" --sim <(cat \"$1\") getOnlineCount",
      "cat \"$1\" | exec \"$0\" --sim /dev/stdin getOnlineCount",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const ToolRun r = run_tool("/bin/bash", {"-c", script, PASRCTL_PATH, description});
    if (skip_without_fuse(r) && r.err.find("JSON") == std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "getOnlineCount = 8\n");
  }
}
