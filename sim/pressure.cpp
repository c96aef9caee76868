/*
 * Keeps the averages and the growing stall total of two pressure lines and prints them in the
 * kernel's format. Totals are not ticked by a timer: total_now works them out on demand from the
 * last set, and its callers hold mutex_.
 */
#include "sim/pressure.h"

#include <cinttypes>
#include <cstdio>

namespace pasr_sim {

uint64_t PressureStall::total_now(const Figures& f, std::chrono::steady_clock::time_point now) {
  if (now < f.since) return f.total_us;  // a time taken before the line was last set
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - f.since).count();
  // avg[0] is in hundredths of a percent, hence 10000: at 1234, two seconds add 2000000 * 1234 /
  // 10000 = 246800 us.
  return f.total_us + static_cast<uint64_t>(elapsed) * f.avg[0] / 10000;
}

void PressureStall::set(Line line, uint32_t avg10, uint32_t avg60, uint32_t avg300) {
  std::lock_guard<std::mutex> lock(mutex_);
  Figures& f = lines_[line];
  const auto now = std::chrono::steady_clock::now();
  // The time so far must be added at the old rate, before since and avg[0] are replaced.
  f.total_us = total_now(f, now);
  f.since = now;
  f.avg[0] = avg10;
  f.avg[1] = avg60;
  f.avg[2] = avg300;
}

uint64_t PressureStall::total_us(Line line, std::chrono::steady_clock::time_point now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_now(lines_[line], now);
}

std::string PressureStall::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::string out;
  for (int n = 0; n < 2; ++n) {
    const Figures& f = lines_[n];
    char line[160];
    snprintf(line, sizeof(line), "%s avg10=%u.%02u avg60=%u.%02u avg300=%u.%02u total=%" PRIu64 "\n",
             n == kSome ? "some" : "full", f.avg[0] / 100, f.avg[0] % 100, f.avg[1] / 100, f.avg[1] % 100,
             f.avg[2] / 100, f.avg[2] % 100, total_now(f, now));
    out += line;
  }
  return out;
}

}  // namespace pasr_sim
