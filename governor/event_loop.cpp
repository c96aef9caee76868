// Runs the governor as one poll loop that wakes for signals, a stop descriptor, a PSI trigger or
// the next deadline. Each look gathers pressure, free memory and segment counts into Figures, has
// decide() choose a step, carries it out over the service link and feeds the outcome back through
// record(). The policy state, the last figures and the block lists persist between looks, and
// residency is sampled alongside. The governor's signals must be blocked before the loop starts,
// or they take their default action instead of reaching it.
#define LOG_TAG "pasr-governor"

#include "governor/event_loop.h"

#include "governor/kernel_figures.h"
#include "governor/policy.h"
#include "governor/pressure_trigger.h"
#include "governor/residency.h"
#include "governor/segment_map.h"
#include "governor/service_link.h"
#include "governor/timing.h"

#include <quoting/quote.h>

#include <log/log.h>

#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace pasr_governor {

namespace {

// A SIGUSR1 storm gets one report a second, not one a signal.
constexpr uint64_t kReportGapMs = 1000;

// Boot time, so that the residency counts the time the device slept with
// segments offline: that is where self refresh saves most.
uint64_t now_ms() {
  // The loop's deadlines, trigger times and policy times all come from this clock, so they can be
  // subtracted from one another.
  timespec ts = {};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

std::string figures_text(const Figures& f) {
  char text[240];
  // The shift turns kB into whole MB, rounding down: 1048575 kB is shown as 1023 MB. The temporary
  // strings behind c_str() live until the call ends, which is long enough here.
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

// The order of the tests matters: stopping outranks pressure, and both outrank the action. An
// offline step must carry calm_since_ms, which is dereferenced here; with now at 65000 and calm
// since 5000, the text is made from 60000 ms.
std::string why_text(const Step& step, const Figures& f) {
  if (f.stopping) return "Stopping";
  if (step.condition == Condition::kPressure) return "Pressure";
  if (step.action == Action::kOffline) return "Calm for " + duration_text(f.now_ms - *step.state.calm_since_ms);
  if (step.action == Action::kOnline) return "Part-way offline";
  return step.condition == Condition::kCalm ? "Calm" : "Neither calm nor pressure";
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

// A figure looked for in a text that was read: one line when it goes
// missing, one when it is back.
void note_found(bool found, const char* figure, const char* path, bool* was_found) {
  if (!found && *was_found) ALOGE("Cannot find %s in %s: nothing goes offline without it", figure, path);
  if (found && !*was_found) ALOGI("%s gives %s again", path, figure);
  *was_found = found;
}

// Owns the service link and everything remembered between looks. It runs on the thread that calls
// run(), and its members have no lock.
class Governor {
 public:
  Governor(const Settings& settings, const std::string& instance)
      : settings_(settings), t_(settings_.thresholds), link_(open_service_link(instance)) {}

  int run(int stop_fd);

 private:
  void look(bool triggered, bool safety);
  void connect();
  Figures read_figures(bool triggered);
  void carry_out(const Step& step, Figures* figures);
  void stop();
  void start_residency();
  void refresh_blocks();
  void report_residency();
  void note_readable(const KeptFile& file, bool readable, bool* was_readable);

  Settings settings_;
  // Refers into this object's own settings_, so settings_ has to be declared first. check_floors()
  // gets a pointer to it, and what it changes applies to this governor and not to the caller's
  // Settings.
  Thresholds& t_;
  std::unique_ptr<ServiceLink> link_;
  // Replaced as a whole by what decide() and record() return; nothing here edits single fields.
  PolicyState state_;
  // The figures as they stood after the last look, including changes made by its steps. They set
  // the time of the next look and serve stop().
  Figures last_;
  bool stopping_ = false;
  bool started_ = false;  // the first connection was made
  KeptFile pressure_{kPressureFile};
  KeptFile meminfo_{kMeminfoFile};
  // These four flags start true, so a first failure is logged while a normal first read stays
  // silent.
  bool pressure_readable_ = true;
  bool meminfo_readable_ = true;
  bool avg10_found_ = true;
  bool available_found_ = true;
  std::vector<SegmentBlocks> segments_;
  std::vector<uint64_t> offline_blocks_;
  // Empty until the service has told its geometry. Until then refresh_blocks() does nothing and
  // the two lists above stay empty.
  std::optional<Residency> residency_;
};

int Governor::run(int stop_fd) {
  ALOGI("Starting as PSI Service: %s", describe(settings_).c_str());
  const sigset_t signals = governor_signals();
  // Non-blocking, so that the loop draining it ends when no signal is left instead of hanging in
  // read().
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd < 0) {
    ALOGE("signalfd failed: %s: SIGTERM and SIGUSR1 cannot be seen", quoting::errno_text(errno).c_str());
  }

  PressureTrigger trigger(t_.trigger_stall_us, t_.trigger_window_us);
  bool use_trigger = trigger.registered();
  if (use_trigger) {
    ALOGI("PSI trigger \"%s\" registered on %s: waiting for it with poll()", trigger.text().c_str(),
          kPressureFile);
  } else {
    ALOGI("PSI triggers not available on %s (%s): reading its some avg10 every %" PRIu64 " ms", kPressureFile,
          trigger.why().c_str(), t_.check_interval_ms);
  }

  // Both deadlines start at the present, so the first pass looks at once and that look is also a
  // safety look.
  uint64_t next_look = now_ms();
  uint64_t next_safety = next_look;
  std::optional<uint64_t> last_trigger_ms;
  bool report_wanted = false;
  uint64_t report_not_before = 0;
  while (!stopping_) {
    // poll() skips negative descriptors, so a failed signalfd or an unused trigger simply stays
    // silent. The array is rebuilt on each pass with revents at zero, so after EINTR no event is
    // seen by mistake.
    pollfd fds[] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}, {use_trigger ? trigger.fd() : -1, POLLPRI, 0}};
    // A held-back report can wake the loop early: after a report at 10000 the next may come at
    // 11000, so a SIGUSR1 at 10200 with the next look at 12000 sets the wake-up to 11000.
    const uint64_t due = report_wanted ? std::min(next_look, report_not_before) : next_look;
    if (poll(fds, std::size(fds), poll_timeout_ms(now_ms(), due)) < 0 && errno != EINTR) {
      ALOGE("poll failed: %s", quoting::errno_text(errno).c_str());
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      // Drains all that is pending. Repeated SIGUSR1 only sets a flag, so they share one report.
      while (read(signal_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (info.ssi_signo == SIGUSR1) {
          report_wanted = true;
        } else if (!stopping_) {
          ALOGI("Signal %u: stopping", info.ssi_signo);
          stopping_ = true;
        }
      }
    }
    // Any event counts, not just data: a closed writing end stops the governor as an ordinary byte
    // does.
    if (fds[1].revents != 0 && !stopping_) {
      char how = 0;
      // kDieByte leaves without stop(), so this path makes no exit request and logs no final
      // residency. The other ways of being asked to stop go through stop().
      if (read(stop_fd, &how, 1) == 1 && how == kDieByte) {
        if (signal_fd >= 0) close(signal_fd);
        return kDiedStatus;
      }
      ALOGI("Asked to stop");
      stopping_ = true;
    }
    if (stopping_) break;
    const bool fired = use_trigger && (fds[2].revents & POLLPRI);
    // Remembered beyond this pass, because trigger_counts() also weighs the last firing against
    // the window on later looks.
    if (fired) last_trigger_ms = now_ms();
    if (use_trigger && (fds[2].revents & (POLLERR | POLLNVAL))) {
      ALOGE("The PSI trigger failed: reading some avg10 every %" PRIu64 " ms from now on", t_.check_interval_ms);
      // From the next pass the descriptor is given to poll() as -1. Left in, its standing error
      // would make poll() return at once each time and spin the loop.
      use_trigger = false;
    }
    uint64_t now = now_ms();
    if (fired || now >= next_look) {
      const bool safety = now >= next_safety;
      look(trigger_counts(now, last_trigger_ms, t_.trigger_window_us), safety);
      // The look may have spent time in service calls, so the clock is read again and the next
      // deadlines count from its end.
      now = now_ms();
      if (safety) next_safety = now + t_.safety_look_ms;
      // Comes after next_safety is renewed, since that deadline is one of the inputs.
      next_look = next_look_ms(state_, last_, t_, {use_trigger, link_->connected(), next_safety}, now);
    }
    if (report_wanted && now >= report_not_before) {
      refresh_blocks();
      report_residency();
      report_wanted = false;
      report_not_before = now_ms() + kReportGapMs;
    }
  }
  stop();
  if (signal_fd >= 0) close(signal_fd);
  ALOGI("Stopped");
  return 0;
}

// The state goes first, before any other call: init gives a gentle_kill
// service 200 ms before SIGKILL.
void Governor::stop() {
  if (state_.critical_held && link_->connected()) {
    // Reuses the last figures rather than reading files and counts again, which would use up the
    // little time there is before the exit call.
    Figures figures = last_;
    figures.stopping = true;
    const Step step = decide(state_, figures, t_);
    state_ = step.state;
    if (step.action != Action::kNone) carry_out(step, &figures);
  }
  // Takes a closing sample, so the report covers the time up to now.
  refresh_blocks();
  report_residency();
}

// Call this straight after the read: the error line takes its reason from errno, which a later
// call could overwrite.
void Governor::note_readable(const KeptFile& file, bool readable, bool* was_readable) {
  if (!readable && *was_readable) ALOGE("Cannot read %s: %s", file.path(), quoting::errno_text(errno).c_str());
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
  // The figure is only searched for in text that was read, so an unreadable file is not reported a
  // second time as a missing figure.
  if (pressure) {
    f.some_avg10 = parse_some_avg10(*pressure);
    note_found(f.some_avg10.has_value(), "some avg10", pressure_.path(), &avg10_found_);
  }
  const std::optional<std::string> meminfo = meminfo_.read();
  note_readable(meminfo_, meminfo.has_value(), &meminfo_readable_);
  if (meminfo) {
    f.mem_available_kb = parse_mem_available_kb(*meminfo);
    note_found(f.mem_available_kb.has_value(), "MemAvailable", meminfo_.path(), &available_found_);
  }
  if (const std::optional<Counts> counts = link_->counts()) {
    f.online_segments = counts->online;
    f.offline_segments = counts->offline;
  }
  // Uses the block list from the last refresh and does not read sysfs here; a safety look
  // therefore refreshes it before the figures are gathered.
  f.partly_offline_segments = count_partly_offline(segments_, offline_blocks_);
  return f;
}

// Called at the start of each look. While there is no connection it returns early and the look
// goes on with what the files tell.
void Governor::connect() {
  bool reconnected = false;
  if (!link_->connect(&reconnected)) return;
  std::string answer;
  if (!started_) {
    started_ = true;
    // A predecessor killed while it held its state left it standing.
    link_->exit_state(&answer);
    ALOGI("At start, leaving any state a predecessor left: stateExit = %s", answer.c_str());
  } else if (reconnected && state_.critical_held) {
    // A new service process starts with no source in any state.
    ALOGI("The service is back: entering the critical online state again");
    const char* method = link_->method(Action::kEnterCritical);
    link_->run(Action::kEnterCritical, &answer);
    ALOGI("%s = %s", method, answer.c_str());
  }
  // The calls above may have lost the link again, hence the second check. If the geometry was not
  // obtained, residency_ is still empty and the next look tries once more.
  if (!residency_ && link_->connected()) start_residency();
}

void Governor::look(bool triggered, bool safety) {
  connect();
  if (safety) refresh_blocks();
  Figures figures = read_figures(triggered);
  // Entering or leaving the state may come before one request for memory;
  // each look makes at most one such request.
  for (int n = 0; n < 3; ++n) {
    const Step step = decide(state_, figures, t_);
    // Kept even when there is nothing to do, because the step's state also carries bookkeeping
    // such as the start of a calm period.
    state_ = step.state;
    if (step.action == Action::kNone) break;
    carry_out(step, &figures);
    if (step.action == Action::kOnline || step.action == Action::kOffline) break;
    // Nothing answers until the next look finds the service again.
    if (!link_->connected()) break;
  }
  last_ = figures;
}

// Logs the reason before the call, so it is in the log even if the call does not return. Then it
// runs the action, records the outcome and updates the figures for the next decision of the same
// look.
void Governor::carry_out(const Step& step, Figures* figures) {
  ALOGI("%s (%s): %s", why_text(step, *figures).c_str(), figures_text(*figures).c_str(),
        action_text(step.action));
  std::string answer;
  // Taken before run(), which can set or drop the lease the name depends on.
  const char* method = link_->method(step.action);
  const Outcome outcome = link_->run(step.action, &answer);
  // Read after the call, so waiting times set by record() count from the answer and not from the
  // request.
  const uint64_t now = now_ms();
  state_ = record(state_, step.action, outcome, now, t_);
  // A refusal and a missing answer are treated alike. The wait shown relies on record() having put
  // offline_not_before_ms at now or later: 130000 against 100000 gives 30000 ms.
  if (step.action == Action::kOffline && outcome != Outcome::kDone) {
    ALOGI("%s = %s: no offline request for %s", method, answer.c_str(),
          duration_text(state_.offline_not_before_ms - now).c_str());
  } else {
    ALOGI("%s = %s", method, answer.c_str());
  }
  figures->now_ms = now;
  if (step.action == Action::kOnline || step.action == Action::kOffline) {
    // Only a request for memory moves blocks (or another source's, which
    // the safety look sees).
    refresh_blocks();
    figures->partly_offline_segments = count_partly_offline(segments_, offline_blocks_);
    // Without an answer the earlier counts stay in place.
    if (const std::optional<Counts> counts = link_->counts()) {
      figures->online_segments = counts->online;
      figures->offline_segments = counts->offline;
    }
  }
}

void Governor::start_residency() {
  const std::optional<Geometry> geometry = link_->geometry();
  if (!geometry) return;
  std::vector<std::string> problems;
  // The floors depend on the segment size, which only the service tells, so this check cannot be
  // made when the settings are loaded.
  check_floors(&t_, geometry->segment_mb, &problems);
  for (const std::string& problem : problems) ALOGW("%s", problem.c_str());
  std::optional<std::vector<SegmentBlocks>> segments = read_segment_map(geometry->num_segments);
  if (!segments) {
    ALOGE("Cannot tell the segments' blocks from sysfs: no residency figures");
    // An empty map stands in, so residency_ is still created below and the map is not read again
    // on later looks.
    segments.emplace();
  }
  segments_ = std::move(*segments);
  std::vector<uint64_t> sizes;
  // Sizes are in the order of segments_, the same list the offline figures are worked out from;
  // the two must stay in step.
  for (const SegmentBlocks& s : segments_) sizes.push_back(s.mb);
  offline_blocks_ = read_offline_blocks(segments_);
  residency_.emplace(now_ms(), std::move(sizes), offline_segments(segments_, offline_blocks_));
}

// Reads the blocks and samples residency together, so the list used for decisions and the
// residency figures rest on the same reading.
void Governor::refresh_blocks() {
  if (!residency_) return;
  offline_blocks_ = read_offline_blocks(segments_);
  residency_->sample(now_ms(), offline_segments(segments_, offline_blocks_));
}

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

// The one definition of the set, used both for blocking and for signalfd, so a signal added here
// is handled in both places.
sigset_t governor_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

// Affects the calling thread and threads it creates afterwards. Call it before other threads
// start, or a SIGTERM sent to the process could be delivered to one that does not block it.
void block_governor_signals() {
  const sigset_t set = governor_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Problems are logged as warnings and do not stop start-up; the settings are returned either way.
Settings load_settings() {
  std::vector<std::string> problems;
  Settings settings = read_settings(&problems);
  for (const std::string& problem : problems) ALOGW("%s", problem.c_str());
  return settings;
}

// Blocks until the governor ends. Returns 0 after an orderly stop, 1 when poll() fails and
// kDiedStatus when told to die.
int run_governor(const Settings& settings, const std::string& instance, int stop_fd) {
  Governor governor(settings, instance);
  return governor.run(stop_fd);
}

}  // namespace pasr_governor
