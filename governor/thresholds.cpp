#include "governor/thresholds.h"

#include "governor/kernel_figures.h"

#include <quoting/quote.h>

#include <android-base/properties.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pasr_governor {

namespace {

const std::string kPrefix = "ro.vendor.pasr.governor.";

std::optional<uint64_t> parse_whole(const std::string& text, uint64_t max) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) {
    return std::nullopt;
  }
  const uint64_t value = strtoull(text.c_str(), nullptr, 10);
  if (value > max) return std::nullopt;
  return value;
}

template <typename T>
void read_whole(const char* name, uint64_t min, uint64_t max, T* field, std::vector<std::string>* problems) {
  const std::string text = android::base::GetProperty(kPrefix + name, "");
  if (text.empty()) return;
  const std::optional<uint64_t> value = parse_whole(text, max);
  if (!value || *value < min) {
    problems->push_back(kPrefix + name + " is " + quoting::quoted(text) + ": not a whole number from " +
                        std::to_string(min) + " to " + std::to_string(max));
    return;
  }
  *field = static_cast<T>(*value);
}

void read_percent(const char* name, uint32_t* field, std::vector<std::string>* problems) {
  const std::string text = android::base::GetProperty(kPrefix + name, "");
  if (text.empty()) return;
  const std::optional<uint32_t> value = parse_hundredths(text);
  if (!value || *value > 10000) {
    problems->push_back(kPrefix + name + " is " + quoting::quoted(text) +
                        ": not a percentage from 0 to 100 with at most two decimals");
    return;
  }
  *field = *value;
}

}  // namespace

Settings read_settings(std::vector<std::string>* problems) {
  Settings s;
  Thresholds& t = s.thresholds;
  constexpr uint64_t kDay = 24ull * 3600 * 1000;
  // The kernel takes windows of 500 ms to 10 s, and a stall up to the window.
  read_whole("trigger_window_us", 500000, 10000000, &t.trigger_window_us, problems);
  read_whole("trigger_stall_us", 1, t.trigger_window_us, &t.trigger_stall_us, problems);
  read_percent("pressure_avg10", &t.pressure_avg10, problems);
  read_percent("calm_avg10", &t.calm_avg10, problems);
  uint64_t offline_floor_mb = t.offline_floor_kb >> 10, online_floor_mb = t.online_floor_kb >> 10;
  read_whole("offline_floor_mb", 0, 1u << 24, &offline_floor_mb, problems);
  read_whole("online_floor_mb", 0, 1u << 24, &online_floor_mb, problems);
  t.offline_floor_kb = offline_floor_mb << 10;
  t.online_floor_kb = online_floor_mb << 10;
  read_whole("hold_ms", 0, kDay, &t.hold_ms, problems);
  read_whole("backoff_ms", 1, kDay, &t.backoff_ms, problems);
  read_whole("backoff_max_ms", 1, kDay, &t.backoff_max_ms, problems);
  read_whole("check_interval_ms", 10, 3600000, &t.check_interval_ms, problems);
  read_whole("safety_look_ms", 100, kDay, &t.safety_look_ms, problems);
  read_whole("self_refresh_uw_per_gb", 0, 100000000, &s.self_refresh_uw_per_gb, problems);
  // A calm line above the pressure line would make memory both at once.
  if (t.calm_avg10 > t.pressure_avg10) {
    problems->push_back(kPrefix + "calm_avg10 " + hundredths_text(t.calm_avg10) + " is above " + kPrefix +
                        "pressure_avg10 " + hundredths_text(t.pressure_avg10) + ": using " +
                        hundredths_text(t.pressure_avg10) + " for both");
    t.calm_avg10 = t.pressure_avg10;
  }
  if (t.backoff_max_ms < t.backoff_ms) {
    problems->push_back(kPrefix + "backoff_max_ms " + std::to_string(t.backoff_max_ms) + " is below " + kPrefix +
                        "backoff_ms " + std::to_string(t.backoff_ms) + ": using " + std::to_string(t.backoff_ms) +
                        " for both");
    t.backoff_max_ms = t.backoff_ms;
  }
  return s;
}

void check_floors(Thresholds* t, uint64_t segment_mb, std::vector<std::string>* problems) {
  const uint64_t offline_mb = t->offline_floor_kb >> 10, online_mb = t->online_floor_kb >> 10;
  const std::string floors = kPrefix + "online_floor_mb " + std::to_string(online_mb) + " and " + kPrefix +
                             "offline_floor_mb " + std::to_string(offline_mb);
  // One offline takes a segment from MemAvailable: floors closer than that
  // turn the offline itself into pressure, and the segment comes back.
  if (online_mb > offline_mb) {
    const uint64_t online = offline_mb > segment_mb ? offline_mb - segment_mb : 0;
    problems->push_back(floors + " are inverted: using " + std::to_string(online) + " for the online floor, a " +
                        std::to_string(segment_mb) + " MB segment below the offline floor");
    t->online_floor_kb = online << 10;
  } else if (offline_mb - online_mb <= segment_mb) {
    const Thresholds defaults;
    uint64_t default_offline = defaults.offline_floor_kb >> 10, default_online = defaults.online_floor_kb >> 10;
    if (default_offline - default_online <= segment_mb) {
      default_online = default_offline > segment_mb + 1 ? default_offline - segment_mb - 1 : 0;
    }
    problems->push_back(floors + " are not more than a " + std::to_string(segment_mb) +
                        " MB segment apart: using " + std::to_string(default_online) + " and " +
                        std::to_string(default_offline));
    t->offline_floor_kb = default_offline << 10;
    t->online_floor_kb = default_online << 10;
  }
}

std::string describe(const Settings& s) {
  const Thresholds& t = s.thresholds;
  char text[480];
  snprintf(text, sizeof(text),
           "trigger some %u %u, pressure at some avg10 %s, calm below %s, offline floor %" PRIu64
           " MB, online floor %" PRIu64 " MB, hold %" PRIu64 " ms, back-off %" PRIu64 " to %" PRIu64
           " ms, check every %" PRIu64 " ms, safety look every %" PRIu64 " ms",
           t.trigger_stall_us, t.trigger_window_us, hundredths_text(t.pressure_avg10).c_str(),
           hundredths_text(t.calm_avg10).c_str(), t.offline_floor_kb >> 10, t.online_floor_kb >> 10, t.hold_ms,
           t.backoff_ms, t.backoff_max_ms, t.check_interval_ms, t.safety_look_ms);
  return text;
}

}  // namespace pasr_governor
