#include "sim/launcher.h"

#include "sim/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace pasr_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOwnerFdInChild = 3;
constexpr std::chrono::seconds kExitWait{5};
constexpr std::chrono::milliseconds kPollStep{5};

bool is_executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string errno_text(const std::string& what) { return what + ": " + pasr_sim::errno_text(errno); }

// Runs a program with its output discarded; returns its exit status or -1.
int run_quietly(const std::vector<std::string>& words) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps the child if it has exited by the deadline; true when it has.
bool reap_until(pid_t pid, Clock::time_point deadline, int* status) {
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

constexpr const char* kOwnerLock = "/owner.lock";

// Whether the first thread of the process has ended (its /proc stat says Z).
bool is_zombie(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Whether something is mounted at path, from the kernel's mount table: no
// request reaches the file system mounted there, which may not answer.
bool is_mount_point(const std::string& path) {
  // The table writes space, tab, newline and backslash as octal escapes.
  std::string listed;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      snprintf(octal, sizeof(octal), "\\%03o", static_cast<unsigned char>(c));
      listed += octal;
    } else {
      listed += c;
    }
  }
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ...
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; k < 5 && fields >> field; ++k) {
    }
    if (field == listed) return true;
  }
  return false;
}

// How long a probe of a dead owner's mount may take: a mount whose daemon is
// gone answers at once; one whose daemon is stopped never does.
constexpr std::chrono::milliseconds kProbeWait{500};

enum class Owner { kAlive, kGone, kForeign };

// The owner of a device's directory holds an flock on the directory's lock
// file for its life; the kernel drops it when that process dies. Asked
// without blocking, and without following what is not the plain file the
// launcher makes (a FIFO would block an open, a symbolic link point anywhere).
Owner owner_of(const std::string& base) {
  const std::string lock = base + kOwnerLock;
  struct stat st;
  if (lstat(lock.c_str(), &st) != 0) return errno == ENOENT ? Owner::kGone : Owner::kForeign;
  if (!S_ISREG(st.st_mode)) return Owner::kForeign;
  const int fd = open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Owner::kForeign;
  const bool alive = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return alive ? Owner::kAlive : Owner::kGone;
}

// True when the mount point answers ENOTCONN: its daemon is gone and nobody
// can use it again. statfs always asks the daemon (stat may answer from the
// kernel's cache), so it runs in a grandchild that is left behind, to end
// by itself, when the daemon does not answer in time (stopped, say, under a
// debugger): such a device is left alone.
bool mount_is_dead(const std::string& mountpoint) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      struct statfs fs;
      const char answer = statfs(mountpoint.c_str(), &fs) != 0 && errno == ENOTCONN ? 'd' : 'l';
      if (write(fds[1], &answer, 1) < 0) {
      }
    }
    _exit(0);
  }
  close(fds[1]);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  char answer = 'l';
  pollfd fd = {fds[0], POLLIN, 0};
  const Clock::time_point deadline = Clock::now() + kProbeWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && read(fds[0], &answer, 1) != 1) answer = 'l';
    break;
  }
  close(fds[0]);
  return answer == 'd';
}

// Says on stderr, once per process and directory, that a device is left as
// it is; the launcher prints nothing else.
void say_left_alone(const std::string& base, const std::string& why) {
  static std::mutex mutex;
  static std::set<std::string>* said = new std::set<std::string>();
  std::lock_guard<std::mutex> lock(mutex);
  if (!said->insert(base).second) return;
  fprintf(stderr, "pasr-sim: leaving %s as it is: %s\n", escaped(base, 1024).c_str(), why.c_str());
}

// Removes what devices whose owner and pasr-simfs both died left behind.
// It decides from the owner's lock first: a device whose owner lives is its
// owner's to clean up, even when its daemon died (that owner may be looking
// at the dead mount) or is stopped. Only then is the mount probed, without
// blocking. A lock file the launcher did not make is not a lock it can
// judge: that device stays, and is named once.
void sweep_dead_devices(const std::string& tmp) {
  DIR* dir = opendir(tmp.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "pasr-sim.", 9) != 0) continue;
    const std::string base = tmp + "/" + entry->d_name;
    const std::string mountpoint = base + "/mnt";
    const Owner owner = owner_of(base);
    if (owner == Owner::kAlive) continue;
    if (!is_mount_point(mountpoint) || !mount_is_dead(mountpoint)) continue;
    if (owner == Owner::kForeign) {
      // rm -rf answers EBUSY while the dead mount stays.
      say_left_alone(base, "its owner.lock is not the launcher's lock file; run fusermount3 -u " +
                               escaped(mountpoint, 1024) + ", then remove the directory by hand");
      continue;
    }
    if (run_quietly({"fusermount3", "-u", "-q", "-z", mountpoint}) != 0 && geteuid() == 0) {
      umount2(mountpoint.c_str(), MNT_DETACH);
    }
    for (const char* file : {"/device.json", "/simfs.log", kOwnerLock}) unlink((base + file).c_str());
    rmdir(mountpoint.c_str());
    rmdir(base.c_str());
  }
  closedir(dir);
}

}  // namespace

std::string default_simfs_path() {
  if (const char* env = getenv("PASR_SIMFS"); env != nullptr && *env != '\0') return env;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) {
    std::string beside(self, static_cast<size_t>(n));
    beside = beside.substr(0, beside.rfind('/') + 1) + "pasr-simfs";
    if (is_executable(beside)) return beside;
  }
#ifdef PASR_SIMFS_BUILD_PATH
  if (is_executable(PASR_SIMFS_BUILD_PATH)) return PASR_SIMFS_BUILD_PATH;
#endif
  return "pasr-simfs";
}

std::unique_ptr<SimDevice> SimDevice::start_file(const std::string& description_path,
                                                 const LaunchOptions& options) {
  std::unique_ptr<SimDevice> device(new SimDevice());
  device->make_directory();
  device->launch(description_path, options);
  return device;
}

std::unique_ptr<SimDevice> SimDevice::start_json(const std::string& description_json,
                                                 const LaunchOptions& options) {
  std::unique_ptr<SimDevice> device(new SimDevice());
  device->make_directory();
  const std::string path = device->dir_ + "/device.json";
  std::ofstream(path, std::ios::binary) << description_json;
  device->owns_description_ = true;
  device->launch(path, options);
  return device;
}

SimDevice::~SimDevice() { stop(); }

std::string SimDevice::path(const std::string& relative) const { return mountpoint_ + "/" + relative; }

void SimDevice::make_directory() {
  const char* tmp_env = getenv("TMPDIR");
  const std::string tmp = tmp_env != nullptr && *tmp_env != '\0' ? tmp_env : "/tmp";
  sweep_dead_devices(tmp);
  std::string pattern = tmp + "/pasr-sim.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw SimStartError(SimStartError::Reason::kFailed, errno_text("cannot make " + pattern));
  }
  dir_ = pattern;
  owner_lock_fd_ = open((dir_ + kOwnerLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (owner_lock_fd_ >= 0) flock(owner_lock_fd_, LOCK_EX | LOCK_NB);
  mountpoint_ = dir_ + "/mnt";
  if (mkdir(mountpoint_.c_str(), 0755) != 0) {
    const std::string error = errno_text("cannot make " + mountpoint_);
    remove_directory();
    throw SimStartError(SimStartError::Reason::kFailed, error);
  }
}

void SimDevice::launch(const std::string& description_path, const LaunchOptions& options) {
  const std::string simfs = options.simfs_path.empty() ? default_simfs_path() : options.simfs_path;
  const int log = open(log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pipe_fds[2];
  if (log < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const std::string error = errno_text("cannot set up pasr-simfs");
    if (log >= 0) close(log);
    stop();
    throw SimStartError(SimStartError::Reason::kFailed, error);
  }
  // Keep the child's end off the low numbers the child's copies go to.
  const int owner_read = fcntl(pipe_fds[0], F_DUPFD_CLOEXEC, 10);
  close(pipe_fds[0]);
  owner_fd_ = pipe_fds[1];

  std::vector<std::string> words = {simfs, description_path, mountpoint_,
                                    "--owner-fd=" + std::to_string(kOwnerFdInChild),
                                    "--cleanup-dir=" + dir_};
  words.insert(words.end(), options.fuse_args.begin(), options.fuse_args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  posix_spawn_file_actions_adddup2(&actions, owner_read, kOwnerFdInChild);
  // Its own process group, so a terminal's Ctrl-C reaches the owner only and
  // the owner decides when the device goes; default dispositions, so that
  // pasr-simfs installs its handlers even if the owner ignores the signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const bool has_slash = simfs.find('/') != std::string::npos;
  const int spawned = has_slash ? posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ)
                                : posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(owner_read);
  close(log);
  if (spawned != 0) {
    stop();
    throw SimStartError(SimStartError::Reason::kFailed,
                        "cannot run " + simfs + ": " + pasr_sim::errno_text(spawned));
  }
  pid_ = pid;
  wait_for_mount(options);
}

void SimDevice::wait_for_mount(const LaunchOptions& options) {
  const Clock::time_point deadline = Clock::now() + options.mount_timeout;
  const std::string control = path("sim-control");
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string log = trimmed(read_file(log_path()));
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      stop();
      const SimStartError::Reason reason = code == 2   ? SimStartError::Reason::kBadDescription
                                           : code == 3 ? SimStartError::Reason::kFuseUnavailable
                                                       : SimStartError::Reason::kFailed;
      throw SimStartError(reason, "pasr-simfs exited with status " + std::to_string(code) +
                                      (log.empty() ? "" : ": " + log));
    }
    struct stat st;
    if (stat(control.c_str(), &st) == 0) return;
    if (Clock::now() >= deadline) {
      stop();
      throw SimStartError(SimStartError::Reason::kFailed,
                          "pasr-simfs did not mount within " +
                              std::to_string(options.mount_timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

void SimDevice::control(const std::string& command) const {
  const int fd = open(path("sim-control").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errno_text("cannot open sim-control"));
  const ssize_t written = write(fd, command.data(), command.size());
  const int error = errno;
  close(fd);
  if (written == static_cast<ssize_t>(command.size())) return;
  std::string reason = pasr_sim::errno_text(error);
  if (error == EINVAL) reason = state().value("last_error", reason);
  throw std::runtime_error("sim-control refused " + quote(command) + ": " + reason);
}

nlohmann::json SimDevice::state() const {
  return nlohmann::json::parse(read_file(path("sim-control")));
}

void SimDevice::request_stop() noexcept {
  const int fd = owner_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

std::string SimDevice::lost() {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stopped_) return "it was stopped";
  int status = 0;
  const pid_t pid = pid_;
  // A process killed with its threads shows its first thread a zombie
  // before the last one is gone and it can be reaped: it is dying, so it is
  // waited for.
  if (lost_.empty() && pid > 0 &&
      (waitpid(pid, &status, WNOHANG) == pid || (is_zombie(pid) && waitpid(pid, &status, 0) == pid))) {
    pid_ = -1;
    if (WIFSIGNALED(status)) {
      const char* name = sigabbrev_np(WTERMSIG(status));
      lost_ = "pasr-simfs was killed by " +
              (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status)));
    } else {
      lost_ = "pasr-simfs exited with status " + std::to_string(WEXITSTATUS(status));
    }
  }
  if (!lost_.empty()) return lost_;
  if (!is_mount_point(mountpoint_)) return "its mount at " + escaped(mountpoint_, 1024) + " is gone";
  return "";
}

void SimDevice::stop() {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stopped_) return;
  stopped_ = true;
  if (pid_ > 0 && is_mounted()) {
    unmount(false);
    if (is_mounted()) unmount(true);  // busy: someone still has a file open
  }
  end_process();
  request_stop();
  if (is_mounted()) unmount(true);
  if (!dir_.empty()) final_log_ = read_file(log_path());
  remove_directory();
}

bool SimDevice::is_mounted() const {
  if (mountpoint_.empty()) return false;
  struct stat mount_st, dir_st;
  if (stat(dir_.c_str(), &dir_st) != 0) return false;
  if (stat(mountpoint_.c_str(), &mount_st) != 0) return errno == ENOTCONN;  // a dead daemon's mount
  return mount_st.st_dev != dir_st.st_dev;
}

void SimDevice::unmount(bool lazy) const {
  std::vector<std::string> words = {"fusermount3", "-u", "-q"};
  if (lazy) words.push_back("-z");
  words.push_back(mountpoint_);
  if (run_quietly(words) != 0 && lazy && geteuid() == 0) umount2(mountpoint_.c_str(), MNT_DETACH);
}

void SimDevice::end_process() {
  const pid_t pid = pid_;
  if (pid <= 0) return;
  int status = 0;
  kill(pid, SIGTERM);
  if (!reap_until(pid, Clock::now() + kExitWait, &status)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

void SimDevice::remove_directory() {
  if (dir_.empty()) return;
  if (owns_description_) unlink((dir_ + "/device.json").c_str());
  unlink(log_path().c_str());
  unlink((dir_ + kOwnerLock).c_str());
  if (owner_lock_fd_ >= 0) close(owner_lock_fd_);
  owner_lock_fd_ = -1;
  rmdir(mountpoint_.c_str());
  rmdir(dir_.c_str());
}

}  // namespace pasr_sim
