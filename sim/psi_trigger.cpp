/*
 * Parses a pressure trigger and decides from successive stall totals when it fires. A
 * TriggerWindow starts from a first total and is then fed later ones in time order through update;
 * it does no locking itself.
 */
#include "sim/psi_trigger.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace pasr_sim {

int parse_trigger(std::string_view written, TriggerSpec* spec) {
  if (written.empty()) return EINVAL;
  char buf[32];
  const size_t size = std::min(written.size(), sizeof(buf));
  written.copy(buf, size);
  buf[size - 1] = '\0';
  unsigned threshold = 0;
  unsigned window = 0;
  if (sscanf(buf, "some %u %u", &threshold, &window) == 2) {
    spec->line = PressureStall::kSome;
  } else if (sscanf(buf, "full %u %u", &threshold, &window) == 2) {
    spec->line = PressureStall::kFull;
  } else {
    return EINVAL;
  }
  if (window < kTriggerWindowMinUs || window > kTriggerWindowMaxUs) return EINVAL;
  if (threshold == 0 || threshold > window) return EINVAL;
  spec->threshold_us = threshold;
  spec->window_us = window;
  return 0;
}

TriggerWindow::TriggerWindow(const TriggerSpec& spec, Clock::time_point now, uint64_t total_us)
    : spec_(spec),
      window_(std::chrono::microseconds(spec.window_us)),
      start_(now),
      start_total_(total_us),
      last_total_(total_us) {}

bool TriggerWindow::update(Clock::time_point now, uint64_t total_us) {
  const bool new_stall = total_us != last_total_;
  last_total_ = total_us;
  if (!new_stall && !pending_) return false;
  if (new_stall) {
    // The growth in the window now, a partly elapsed window counting the
    // share of the previous one it still overlaps.
    uint64_t growth = total_us - start_total_;
    const Clock::duration elapsed = now - start_;
    if (elapsed > window_) {
      start_ = now;
      start_total_ = total_us;
      prev_growth_ = growth;
    } else {
      // Assumes the previous growth was spread evenly: 400 ms into a 1 s window, a previous growth
      // of 50000 us still counts for 60 %, adding 30000.
      const Clock::duration remaining = window_ - elapsed;
      growth += prev_growth_ * static_cast<uint64_t>(remaining.count()) / static_cast<uint64_t>(window_.count());
    }
    if (!pending_) {
      if (growth < spec_.threshold_us) return false;
      pending_ = true;
    }
  }
  // The event stays pending when it comes too soon, so a later update can deliver it even if the
  // total has stopped growing.
  if (fired_before_ && now < last_event_ + window_) return false;
  fired_before_ = true;
  last_event_ = now;
  pending_ = false;
  return true;
}

}  // namespace pasr_sim
