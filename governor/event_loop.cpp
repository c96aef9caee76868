#define LOG_TAG "pasr-governor"

#include "governor/event_loop.h"

#include "governor/kernel_figures.h"
#include "governor/policy.h"
#include "governor/pressure_trigger.h"
#include "governor/residency.h"
#include "governor/segment_map.h"
#include "governor/service_link.h"

#include <log/log.h>

#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <optional>
#include <vector>

namespace pasr_governor {

namespace {

// Boot time, so that the residency counts the time the device slept with
// segments offline: that is where self refresh saves most.
uint64_t now_ms() {
  timespec ts = {};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

std::string figures_text(const Figures& f) {
  char text[240];
  snprintf(text, sizeof(text), "%s, some avg10 %s, MemAvailable %s, segments online %u offline %u",
           f.triggered ? "trigger fired" : "no trigger",
           f.some_avg10 ? hundredths_text(*f.some_avg10).c_str() : "unreadable",
           f.mem_available_kb ? (std::to_string(*f.mem_available_kb >> 10) + " MB").c_str() : "unreadable",
           f.online_segments, f.offline_segments);
  std::string out = text;
  if (f.partly_offline_segments > 0) {
    out += ", " + std::to_string(f.partly_offline_segments) + " of them with offline blocks";
  }
  return out;
}

std::string why_text(const Step& step, const Figures& f) {
  if (f.stopping) return "Stopping";
  if (step.condition == Condition::kPressure) return "Pressure";
  if (step.action == Action::kOffline) {
    return "Calm for " + std::to_string((f.now_ms - *step.state.calm_since_ms) / 1000) + " s";
  }
  return "Calm";
}

const char* action_text(Action action) {
  switch (action) {
    case Action::kNone: return "nothing";
    case Action::kEnterCritical: return "entering the critical online state";
    case Action::kOnline: return "bringing one segment online";
    case Action::kExitCritical: return "leaving the critical online state";
    case Action::kOffline: return "taking one segment offline";
  }
  return "?";
}

class Governor {
 public:
  Governor(const Settings& settings, const std::string& instance)
      : settings_(settings), t_(settings.thresholds), link_(instance) {}

  int run(int stop_fd);

 private:
  void look(bool triggered);
  Figures read_figures(bool triggered);
  void carry_out(const Step& step, Figures* figures);
  void start_residency();
  void sample_residency();
  void report_residency();
  void note_readable(const KeptFile& file, bool readable, bool* was_readable);

  const Settings settings_;
  const Thresholds& t_;
  ServiceLink link_;
  PolicyState state_;
  bool stopping_ = false;
  KeptFile pressure_{kPressureFile};
  KeptFile meminfo_{kMeminfoFile};
  bool pressure_readable_ = true;
  bool meminfo_readable_ = true;
  std::vector<SegmentBlocks> segments_;
  std::optional<Residency> residency_;
};

int Governor::run(int stop_fd) {
  ALOGI("Starting as PSI Service: %s", describe(settings_).c_str());
  const sigset_t signals = governor_signals();
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) ALOGE("signalfd failed (errno %d): SIGTERM and SIGUSR1 cannot be seen", errno);

  PressureTrigger trigger(t_.trigger_stall_us, t_.trigger_window_us);
  bool use_trigger = trigger.registered();
  if (use_trigger) {
    ALOGI("PSI trigger \"%s\" registered on %s: waiting for it with poll()", trigger.text().c_str(),
          kPressureFile);
  } else {
    ALOGI("PSI triggers not available on %s (%s): reading its some avg10 every %" PRIu64 " ms", kPressureFile,
          trigger.why().c_str(), t_.check_interval_ms);
  }

  uint64_t next_look = now_ms();
  std::optional<uint64_t> last_trigger_ms;
  for (;;) {
    pollfd fds[3] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}, {use_trigger ? trigger.fd() : -1, POLLPRI, 0}};
    const uint64_t now = now_ms();
    const int timeout = now >= next_look ? 0 : static_cast<int>(next_look - now);
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
      ALOGE("poll failed (errno %d)", errno);
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signal_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (info.ssi_signo == SIGUSR1) {
          if (residency_) residency_->sample(now_ms(), read_offline_segments(segments_));
          report_residency();
        } else {
          ALOGI("Signal %u: stopping", info.ssi_signo);
          stopping_ = true;
        }
      }
    }
    if (fds[1].revents != 0 && !stopping_) {
      ALOGI("Asked to stop");
      stopping_ = true;
    }
    // The kernel fires a trigger at most once a window: memory that stalled
    // within the last window is not calm, whenever the look comes.
    const bool fired = use_trigger && (fds[2].revents & POLLPRI);
    if (fired) last_trigger_ms = now_ms();
    const bool triggered =
        last_trigger_ms && now_ms() - *last_trigger_ms < t_.trigger_window_us / 1000;
    if (use_trigger && (fds[2].revents & (POLLERR | POLLNVAL))) {
      ALOGE("The PSI trigger failed: reading some avg10 every %" PRIu64 " ms from now on", t_.check_interval_ms);
      use_trigger = false;
    }
    if (!stopping_ && !fired && now_ms() < next_look) continue;
    look(triggered);
    next_look = now_ms() + t_.check_interval_ms;
    if (stopping_ && (!state_.critical_held || !link_.connected())) break;
  }
  if (residency_) sample_residency();
  report_residency();
  if (signal_fd >= 0) close(signal_fd);
  ALOGI("Stopped");
  return 0;
}

void Governor::note_readable(const KeptFile& file, bool readable, bool* was_readable) {
  if (!readable && *was_readable) ALOGE("Cannot read %s (errno %d)", file.path(), errno);
  if (readable && !*was_readable) ALOGI("%s can be read again", file.path());
  *was_readable = readable;
}

Figures Governor::read_figures(bool triggered) {
  Figures f;
  f.now_ms = now_ms();
  f.triggered = triggered;
  f.stopping = stopping_;
  const std::optional<std::string> pressure = pressure_.read();
  note_readable(pressure_, pressure.has_value(), &pressure_readable_);
  if (pressure) f.some_avg10 = parse_some_avg10(*pressure);
  const std::optional<std::string> meminfo = meminfo_.read();
  note_readable(meminfo_, meminfo.has_value(), &meminfo_readable_);
  if (meminfo) f.mem_available_kb = parse_mem_available_kb(*meminfo);
  if (const std::optional<Counts> counts = link_.counts()) {
    f.online_segments = counts->online;
    f.offline_segments = counts->offline;
  }
  f.partly_offline_segments = count_partly_offline(segments_, read_offline_blocks(segments_));
  return f;
}

void Governor::look(bool triggered) {
  bool reconnected = false;
  if (link_.connect(&reconnected)) {
    if (reconnected && state_.critical_held) {
      // A new service process starts with no source in any state.
      ALOGI("The service is back: entering the critical online state again");
      std::string answer;
      link_.run(Action::kEnterCritical, &answer);
      ALOGI("stateEnter = %s", answer.c_str());
    }
    if (!residency_) start_residency();
  }
  Figures figures = read_figures(triggered);
  // Entering or leaving the state may come before one request for memory;
  // each look makes at most one such request.
  for (int n = 0; n < 3; ++n) {
    const Step step = decide(state_, figures, t_);
    state_ = step.state;
    if (step.action == Action::kNone) break;
    carry_out(step, &figures);
    if (step.action == Action::kOnline || step.action == Action::kOffline) break;
    // Nothing answers until the next look finds the service again.
    if (!link_.connected()) break;
  }
  if (residency_) sample_residency();
}

void Governor::carry_out(const Step& step, Figures* figures) {
  ALOGI("%s (%s): %s", why_text(step, *figures).c_str(), figures_text(*figures).c_str(),
        action_text(step.action));
  std::string answer;
  const Outcome outcome = link_.run(step.action, &answer);
  const uint64_t now = now_ms();
  state_ = record(state_, step.action, outcome, now, t_);
  if (step.action == Action::kOffline && outcome != Outcome::kDone) {
    ALOGI("%s = %s: no offline request for %" PRIu64 " s", action_name(step.action), answer.c_str(),
          (state_.offline_not_before_ms - now) / 1000);
  } else {
    ALOGI("%s = %s", action_name(step.action), answer.c_str());
  }
  figures->now_ms = now;
}

void Governor::start_residency() {
  const std::optional<Geometry> geometry = link_.geometry();
  if (!geometry) return;
  std::optional<std::vector<SegmentBlocks>> segments = read_segment_map(geometry->num_segments);
  if (!segments) {
    ALOGE("Cannot tell the segments' blocks from sysfs: no residency figures");
    segments.emplace();
  }
  segments_ = std::move(*segments);
  std::vector<uint64_t> sizes;
  for (const SegmentBlocks& s : segments_) sizes.push_back(s.mb);
  residency_.emplace(now_ms(), std::move(sizes), read_offline_segments(segments_));
}

void Governor::sample_residency() { residency_->sample(now_ms(), read_offline_segments(segments_)); }

void Governor::report_residency() {
  if (!residency_) {
    ALOGI("Residency: not known yet (no service seen)");
    return;
  }
  for (const std::string& line : residency_->report(settings_.self_refresh_uw_per_gb)) {
    ALOGI("%s", line.c_str());
  }
}

}  // namespace

sigset_t governor_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

void block_governor_signals() {
  const sigset_t set = governor_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Settings load_settings() {
  std::vector<std::string> problems;
  Settings settings = read_settings(&problems);
  for (const std::string& problem : problems) ALOGW("%s", problem.c_str());
  return settings;
}

int run_governor(const Settings& settings, const std::string& instance, int stop_fd) {
  Governor governor(settings, instance);
  return governor.run(stop_fd);
}

}  // namespace pasr_governor
