#pragma once
// A PSI trigger on /proc/pressure/memory, as the kernel keeps one: the text
// a writer registers it with, and the window its stall growth is measured
// in. One fires when the line's stall time grows by at least the
// threshold within a window, at most once a window.

#include "sim/pressure.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace pasr_sim {

struct TriggerSpec {
  PressureStall::Line line = PressureStall::kSome;
  uint64_t threshold_us = 0;
  uint64_t window_us = 0;
};

// The kernel's limits on a trigger's window.
constexpr uint64_t kTriggerWindowMinUs = 500000;
constexpr uint64_t kTriggerWindowMaxUs = 10000000;

// Reads a write as the kernel does: "some|full STALL_US WINDOW_US"; it
// keeps at most 31 bytes and takes the last byte kept for the terminating
// NUL, so a text written without one loses its last character. 0, or
// EINVAL for a text it refuses.
int parse_trigger(std::string_view written, TriggerSpec* spec);

class TriggerWindow {
 public:
  using Clock = std::chrono::steady_clock;

  TriggerWindow(const TriggerSpec& spec, Clock::time_point now, uint64_t total_us);

  // Takes the line's stall total at now; true when the trigger fires.
  bool update(Clock::time_point now, uint64_t total_us);

  const TriggerSpec& spec() const { return spec_; }

 private:
  TriggerSpec spec_;
  Clock::duration window_;
  Clock::time_point start_;
  uint64_t start_total_ = 0;
  uint64_t prev_growth_ = 0;  // the whole previous window's
  uint64_t last_total_ = 0;
  bool pending_ = false;       // the threshold was crossed, the event waits for the rate limit
  bool fired_before_ = false;
  Clock::time_point last_event_;
};

}  // namespace pasr_sim
