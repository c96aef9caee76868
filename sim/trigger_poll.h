#pragma once
// The PSI triggers registered on open proc/pressure/memory files, and the
// poll() that reports them: a thread measures each trigger's window as
// the kernel's trigger poller does, ten times a window, and a fired
// trigger wakes a poller through FUSE's poll notification.

#include "sim/psi_trigger.h"

#include <fuse_lowlevel.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace pasr_sim {

class TriggerPolls {
 public:
  explicit TriggerPolls(const PressureStall& pressure) : pressure_(pressure) {}
  ~TriggerPolls() { stop(); }
  TriggerPolls(const TriggerPolls&) = delete;
  TriggerPolls& operator=(const TriggerPolls&) = delete;

  // A write to the open file (any key naming it): 0, EBUSY when the file
  // has a trigger already, EINVAL for a text the kernel refuses.
  int write(const void* file, std::string_view written);
  // The file's poll mask, POLLPRI once for each event; keeps ph (now
  // owned) to be notified when the next event comes.
  unsigned poll(const void* file, fuse_pollhandle* ph);
  // The file is closed: its trigger goes.
  void release(const void* file);
  // Ends the measuring; no notification is sent after it.
  void stop();

 private:
  struct Trigger {
    TriggerWindow window;
    bool event = false;
    fuse_pollhandle* handle = nullptr;
  };
  using Lock = std::unique_lock<std::mutex>;

  void measure();
  void fire(Trigger& trigger);

  const PressureStall& pressure_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  std::map<const void*, Trigger> triggers_;
  std::map<const void*, fuse_pollhandle*> idle_handles_;  // files polled without a trigger
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pasr_sim
