/*
 * Adds up offline time per segment and turns it into GB-hours and report lines. The constructor
 * fixes the number of segments and their first states; sample() then moves the clock on.
 * gb_hours() and report() read the sums as they stand, without the time since the last sample.
 */
#include "governor/residency.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace pasr_governor {

Residency::Residency(uint64_t now_ms, std::vector<uint64_t> segment_mb, std::vector<bool> offline)
    : started_ms_(now_ms),
      last_ms_(now_ms),
      segment_mb_(std::move(segment_mb)),
      offline_(std::move(offline)),
      offline_ms_(offline_.size(), 0) {
  // The states decide how many segments there are: a missing size counts as 0 MB and a surplus one
  // is dropped, so one index fits all the vectors.
  segment_mb_.resize(offline_.size(), 0);
}

void Residency::sample(uint64_t now_ms, const std::vector<bool>& offline) {
  const uint64_t elapsed = now_ms > last_ms_ ? now_ms - last_ms_ : 0;
  for (size_t n = 0; n < offline_.size(); ++n) {
    // The time goes to the old state before the new one replaces it: offline at 10000 and online
    // at 12000 adds 2000 ms. A segment absent from the argument keeps its last state.
    if (offline_[n]) offline_ms_[n] += elapsed;
    if (n < offline.size()) offline_[n] = offline[n];
  }
  last_ms_ = now_ms;
}

double Residency::gb_hours() const {
  double gb_ms = 0;
  for (size_t n = 0; n < offline_ms_.size(); ++n) {
    // 512 MB offline for 7200000 ms is 3600000 GB-ms, which the division below makes 1 GB-hour.
    gb_ms += static_cast<double>(offline_ms_[n]) * static_cast<double>(segment_mb_[n]) / 1024.0;
  }
  return gb_ms / 3600000.0;
}

std::vector<std::string> Residency::report(uint32_t uw_per_gb) const {
  std::vector<std::string> lines;
  char line[160];
  const auto [smallest, largest] = std::minmax_element(segment_mb_.begin(), segment_mb_.end());
  // With no segments both iterators are end(), which must not be dereferenced.
  if (smallest == segment_mb_.end()) {
    snprintf(line, sizeof(line), "Residency over %" PRIu64 " s: 0 segments", (last_ms_ - started_ms_) / 1000);
  } else if (*smallest == *largest) {
    snprintf(line, sizeof(line), "Residency over %" PRIu64 " s: %zu segments of %" PRIu64 " MB",
             (last_ms_ - started_ms_) / 1000, offline_.size(), *smallest);
  } else {
    snprintf(line, sizeof(line), "Residency over %" PRIu64 " s: %zu segments of %" PRIu64 " to %" PRIu64 " MB",
             (last_ms_ - started_ms_) / 1000, offline_.size(), *smallest, *largest);
  }
  lines.push_back(line);
  for (size_t n = 0; n < offline_.size(); ++n) {
    snprintf(line, sizeof(line), "Segment %zu offline %" PRIu64 " s%s", n, offline_ms_[n] / 1000,
             offline_[n] ? " (offline now)" : "");
    lines.push_back(line);
  }
  const double gbh = gb_hours();
  snprintf(line, sizeof(line), "Offline in all: %.3f GB-hours", gbh);
  lines.push_back(line);
  if (uw_per_gb != 0) {
    // GB-hours times microwatts per GB is microwatt-hours.
    snprintf(line, sizeof(line), "Estimated self-refresh energy saved: %.3f mWh at %u uW per GB",
             gbh * uw_per_gb / 1000.0, uw_per_gb);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace pasr_governor
