#pragma once
// How long each segment has been offline since the governor started, from
// the segment states seen at each look: the time between two looks counts
// for the state seen at the first of them.

#include <cstdint>
#include <string>
#include <vector>

namespace pasr_governor {

class Residency {
 public:
  // segment_mb: each segment's size, for the GB-hours (a driver may cut
  // segments of differing sizes).
  Residency(uint64_t now_ms, std::vector<uint64_t> segment_mb, std::vector<bool> offline);

  void sample(uint64_t now_ms, const std::vector<bool>& offline);

  uint64_t offline_ms(size_t segment) const { return offline_ms_[segment]; }
  // Every segment's offline time, in GB-hours.
  double gb_hours() const;

  // The report's lines, as of the last sample. With uw_per_gb (the
  // self-refresh power of a GB, microwatts) not 0, a last line estimates
  // the energy the offline time saved.
  std::vector<std::string> report(uint32_t uw_per_gb) const;

 private:
  uint64_t started_ms_;
  uint64_t last_ms_;
  std::vector<uint64_t> segment_mb_;
  std::vector<bool> offline_;
  std::vector<uint64_t> offline_ms_;
};

}  // namespace pasr_governor
