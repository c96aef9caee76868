#pragma once
// /proc/pressure/memory of the simulated device: the averages are set
// through sim-control; each line's total stall time grows at the rate of
// its avg10 since it was last set, so that it never goes back.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace pasr_sim {

class PressureStall {
 public:
  enum Line { kSome = 0, kFull = 1 };

  // Averages in hundredths of a percent (1234 is 12.34 %).
  void set(Line line, uint32_t avg10, uint32_t avg60, uint32_t avg300);
  // "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull ...\n"
  std::string text() const;
  // The line's stall time at now, in microseconds.
  uint64_t total_us(Line line, std::chrono::steady_clock::time_point now) const;

 private:
  struct Figures {
    uint32_t avg[3] = {0, 0, 0};
    uint64_t total_us = 0;  // as of since
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  };
  static uint64_t total_now(const Figures& f, std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  Figures lines_[2];
};

}  // namespace pasr_sim
