#define FUSE_USE_VERSION 314

#include "sim/trigger_poll.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace pasr_sim {

namespace {

// What the kernel reports for the file besides a trigger's event.
constexpr unsigned kDefaultMask = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;

using Clock = TriggerWindow::Clock;

}  // namespace

int TriggerPolls::write(const void* file, std::string_view written) {
  Lock lock(mutex_);
  if (stopping_) return ENODEV;
  // One trigger per open file, whatever the second text says.
  if (triggers_.count(file) != 0) return EBUSY;
  TriggerSpec spec;
  const int error = parse_trigger(written, &spec);
  if (error != 0) return error;
  const Clock::time_point now = Clock::now();
  triggers_.emplace(file, Trigger{TriggerWindow(spec, now, pressure_.total_us(spec.line, now))});
  if (!thread_.joinable()) thread_ = std::thread([this] { measure(); });
  changed_.notify_all();
  return 0;
}

unsigned TriggerPolls::poll(const void* file, fuse_pollhandle* ph) {
  Lock lock(mutex_);
  const auto it = triggers_.find(file);
  if (it == triggers_.end()) {
    // Nothing will ever be reported; the handle is kept only to be let go.
    fuse_pollhandle*& kept = idle_handles_[file];
    if (kept != nullptr) fuse_pollhandle_destroy(kept);
    kept = ph;
    return kDefaultMask | POLLERR;
  }
  Trigger& trigger = it->second;
  if (trigger.handle != nullptr) fuse_pollhandle_destroy(trigger.handle);
  trigger.handle = ph;
  if (!trigger.event) return kDefaultMask;
  trigger.event = false;
  return kDefaultMask | POLLPRI;
}

void TriggerPolls::release(const void* file) {
  Lock lock(mutex_);
  const auto it = triggers_.find(file);
  if (it != triggers_.end()) {
    if (it->second.handle != nullptr) fuse_pollhandle_destroy(it->second.handle);
    triggers_.erase(it);
  }
  const auto idle = idle_handles_.find(file);
  if (idle != idle_handles_.end()) {
    if (idle->second != nullptr) fuse_pollhandle_destroy(idle->second);
    idle_handles_.erase(idle);
  }
}

void TriggerPolls::stop() {
  Lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  lock.lock();
  for (auto& [file, trigger] : triggers_) {
    if (trigger.handle != nullptr) fuse_pollhandle_destroy(trigger.handle);
  }
  triggers_.clear();
  for (auto& [file, handle] : idle_handles_) {
    if (handle != nullptr) fuse_pollhandle_destroy(handle);
  }
  idle_handles_.clear();
}

void TriggerPolls::fire(Trigger& trigger) {
  trigger.event = true;
  if (trigger.handle == nullptr) return;
  fuse_lowlevel_notify_poll(trigger.handle);
  fuse_pollhandle_destroy(trigger.handle);
  trigger.handle = nullptr;
}

void TriggerPolls::measure() {
  Lock lock(mutex_);
  while (!stopping_) {
    if (triggers_.empty()) {
      changed_.wait(lock);
      continue;
    }
    uint64_t shortest_us = kTriggerWindowMaxUs;
    const Clock::time_point now = Clock::now();
    for (auto& [file, trigger] : triggers_) {
      const TriggerSpec& spec = trigger.window.spec();
      shortest_us = std::min(shortest_us, spec.window_us);
      if (trigger.window.update(now, pressure_.total_us(spec.line, now))) fire(trigger);
    }
    changed_.wait_for(lock, std::chrono::microseconds(shortest_us / 10));
  }
}

}  // namespace pasr_sim
