#pragma once
// Starts pasr-simfs on a private temporary mount point and stops it again.
//
//   auto device = pasr_sim::SimDevice::start_file("sim/devices/default.json");
//   sysroot_set(device->root().c_str());        // the mount point is a sysroot
//   device->control("fault 40 refuse_write");
//   nlohmann::json state = device->state();
//   device->stop();                              // or let the destructor do it
//
// Stopping unmounts (fusermount3 -u, then a lazy unmount if the mount is
// busy), ends pasr-simfs and removes the temporary directory. If the owning
// process dies without stopping, even by SIGKILL, pasr-simfs sees its owner
// pipe close, unmounts itself and removes the directory. A signal handler
// may call request_stop(), which is async-signal-safe and has the same
// effect; ordinary code then still calls stop() (or lets the destructor)
// to reap the process.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pasr_sim {

class SimStartError : public std::runtime_error {
 public:
  enum class Reason {
    kFuseUnavailable,  // no /dev/fuse, or the mount was refused
    kBadDescription,   // pasr-simfs rejected the description
    kFailed,           // anything else: no binary, no mount in time, ...
  };
  SimStartError(Reason reason, const std::string& message)
      : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

struct LaunchOptions {
  std::string simfs_path;  // empty: default_simfs_path()
  std::chrono::milliseconds mount_timeout{10000};
  std::vector<std::string> fuse_args;  // extra arguments for pasr-simfs, e.g. "-o", "allow_other"
};

class SimDevice {
 public:
  // Throw SimStartError when the device does not come up.
  static std::unique_ptr<SimDevice> start_file(const std::string& description_path,
                                               const LaunchOptions& options = {});
  static std::unique_ptr<SimDevice> start_json(const std::string& description_json,
                                               const LaunchOptions& options = {});

  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // The mount point: sys/ and proc/ lie below it.
  const std::string& root() const { return mountpoint_; }
  // root() joined with a relative path such as "proc/meminfo".
  std::string path(const std::string& relative) const;
  // Writes one command to sim-control; throws std::runtime_error naming the
  // simulator's reason when the command is refused.
  void control(const std::string& command) const;
  // What reading sim-control gives.
  nlohmann::json state() const;
  // Where pasr-simfs writes its messages.
  std::string log_path() const { return dir_ + "/simfs.log"; }
  // What it wrote there in all, once stop() has returned (with a sanitizer's
  // report at its exit); the file goes with the directory.
  const std::string& final_log() const { return final_log_; }
  pid_t pid() const { return pid_; }

  // Empty while pasr-simfs runs and its mount is there; otherwise what
  // became of the device ("pasr-simfs was killed by SIGKILL", "its mount at
  // ... is gone"). Asks the mounted file system nothing, so it answers even
  // when the device does not.
  std::string lost();

  // Idempotent and thread-safe; called by the destructor.
  void stop();
  // Async-signal-safe: tells pasr-simfs to unmount and clean up by itself.
  void request_stop() noexcept;

 private:
  SimDevice() = default;
  void make_directory();
  void launch(const std::string& description_path, const LaunchOptions& options);
  void wait_for_mount(const LaunchOptions& options);
  bool is_mounted() const;
  void unmount(bool lazy) const;
  void end_process();
  void remove_directory();

  std::string dir_;
  std::string mountpoint_;
  bool owns_description_ = false;
  std::atomic<pid_t> pid_{-1};
  std::atomic<int> owner_fd_{-1};  // closing it tells pasr-simfs its owner is gone
  int owner_lock_fd_ = -1;  // flock held for the owner's life: a sweep leaves the device alone
  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::string lost_;  // why pasr-simfs ended, once reaped by lost()
  std::string final_log_;
};

// $PASR_SIMFS, else pasr-simfs next to the running program, else the one
// this library was built with, else "pasr-simfs" on the PATH.
std::string default_simfs_path();

}  // namespace pasr_sim
