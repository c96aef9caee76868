// What a calm pasr-governor costs the device it runs on: wakeups (times its
// loop's thread went to sleep and woke) and file opens per minute, beside a
// plain PSI trigger waiter that polls with no timeout, as lmkd does. A
// measurement, not a test: it prints the figures.
//
//   governor_idle_bench --governor PATH --sysroot DIR [--seconds N]
//                       [--settle S] [--prop NAME=VALUE]...
//
// DIR is a mounted simulated device, or "/" on a real kernel (as root). The
// count starts S seconds (default 20) after the governor's first look, so
// that the offlines a calm device allows are done; each --prop goes to the
// governor. On the host the service runs in the governor's process and its
// requests on the governor's thread: a window with a request counts the
// service's work too.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

uint64_t sleeps_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(24));
  }
  return 0;
}

// Opens under the watched folders, block folders apart.
class Opens {
 public:
  Opens() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  void watch(const std::string& dir, bool block) {
    const int wd = inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
    if (wd >= 0) block_[wd] = block;
  }
  // (all, of block files) since the last call.
  std::pair<uint64_t, uint64_t> take() {
    uint64_t all = 0, blocks = 0;
    alignas(inotify_event) char buf[65536];
    for (ssize_t got; (got = read(fd_, buf, sizeof(buf))) > 0;) {
      for (char* p = buf; p < buf + got;) {
        const auto* e = reinterpret_cast<inotify_event*>(p);
        ++all;
        blocks += block_[e->wd];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return {all, blocks};
  }

 private:
  int fd_;
  std::map<int, bool> block_;
};

pid_t spawn_governor(const std::string& path, const std::string& sysroot, const std::vector<std::string>& props,
                     int* err) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> args = {path, "--sysroot", sysroot};
  for (const std::string& prop : props) args.insert(args.end(), {"--prop", prop});
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  *err = fds[0];
  return pid;
}

// Registers the governor's own trigger and sleeps in poll() for ever.
pid_t spawn_waiter(const std::string& sysroot) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const std::string path = (sysroot == "/" ? "" : sysroot) + "/proc/pressure/memory";
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const char trigger[] = "some 50000 1000000";
  if (fd < 0 || write(fd, trigger, sizeof(trigger)) != static_cast<ssize_t>(sizeof(trigger))) {
    perror("trigger waiter");
    _exit(1);
  }
  for (;;) {
    pollfd p = {fd, POLLPRI, 0};
    poll(&p, 1, -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string governor, sysroot;
  int seconds = 60, settle = 20;
  std::vector<std::string> props;
  for (int k = 1; k + 1 < argc; k += 2) {
    if (strcmp(argv[k], "--governor") == 0) governor = argv[k + 1];
    else if (strcmp(argv[k], "--sysroot") == 0) sysroot = argv[k + 1];
    else if (strcmp(argv[k], "--seconds") == 0) seconds = atoi(argv[k + 1]);
    else if (strcmp(argv[k], "--settle") == 0) settle = atoi(argv[k + 1]);
    else if (strcmp(argv[k], "--prop") == 0) props.push_back(argv[k + 1]);
  }
  if (governor.empty() || sysroot.empty() || seconds <= 0) {
    fprintf(stderr, "usage: governor_idle_bench --governor PATH --sysroot DIR [--seconds N]\n");
    return 2;
  }
  const std::string root = sysroot == "/" ? "" : sysroot;
  Opens opens;
  opens.watch(root + "/proc", false);
  opens.watch(root + "/proc/pressure", false);
  const std::string memory = root + "/sys/devices/system/memory";
  int blocks = 0;
  if (DIR* dir = opendir(memory.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (strncmp(e->d_name, "memory", 6) == 0 && e->d_name[6] >= '0' && e->d_name[6] <= '9') {
        opens.watch(memory + "/" + e->d_name, true);
        ++blocks;
      }
    }
    closedir(dir);
  }

  int err = -1;
  const pid_t gov = spawn_governor(governor, sysroot, props, &err);
  // Its lines until it has looked once; then drained on the side.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find("At start, leaving any state") == std::string::npos) {
    pollfd p = {err, POLLIN, 0};
    char buf[4096];
    if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 1000) < 0) break;
    const ssize_t n = p.revents ? read(err, buf, sizeof(buf)) : 0;
    if (n < 0 || (p.revents && n == 0)) break;
    text.append(buf, static_cast<size_t>(n));
  }
  std::thread([err] {
    char buf[4096];
    while (read(err, buf, sizeof(buf)) > 0) {
    }
  }).detach();
  const pid_t waiter = spawn_waiter(sysroot);
  std::this_thread::sleep_for(std::chrono::seconds(settle));

  opens.take();
  const uint64_t gov_before = sleeps_of(gov), waiter_before = sleeps_of(waiter);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto [all, of_blocks] = opens.take();
  const double per_minute = 60.0 / seconds;
  printf("calm for %d s after %d s, %d memory blocks\n", seconds, settle, blocks);
  printf("pasr-governor:  %.1f wakeups/min, %.1f file opens/min (%.1f of block files)\n",
         (sleeps_of(gov) - gov_before) * per_minute, all * per_minute, of_blocks * per_minute);
  printf("trigger waiter: %.1f wakeups/min\n", (sleeps_of(waiter) - waiter_before) * per_minute);

  kill(waiter, SIGKILL);
  kill(gov, SIGTERM);
  waitpid(waiter, nullptr, 0);
  waitpid(gov, nullptr, 0);
  return 0;
}
