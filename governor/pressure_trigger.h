#pragma once
// A PSI trigger on /proc/pressure/memory: "some STALL WINDOW" written to a
// descriptor opened O_RDWR|O_NONBLOCK, which poll() then reports with
// POLLPRI each time the stall within a window reaches the threshold.
// Only procfs (or the simulated device's FUSE mount) gets the write; kernels
// before 5.2 refuse it (or the opening for writing): the governor then
// reads "some avg10" on a timer.

#include <string>

namespace pasr_governor {

class PressureTrigger {
 public:
  // Registers the trigger; on failure why() says what the kernel answered.
  PressureTrigger(unsigned stall_us, unsigned window_us);
  ~PressureTrigger();
  PressureTrigger(const PressureTrigger&) = delete;
  PressureTrigger& operator=(const PressureTrigger&) = delete;

  bool registered() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // "some 50000 1000000"
  const std::string& text() const { return text_; }
  // Empty when registered, else e.g. "write: Invalid argument (EINVAL)".
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string text_;
  std::string why_;
};

}  // namespace pasr_governor
