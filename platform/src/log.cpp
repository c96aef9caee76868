// The host's logger behind Debian's liblog. The system calls liblog's own
// __android_log_print; liblog formats the line and hands it to the logger
// installed here with __android_log_set_logger, which writes it to stderr as
// "<L> <tag>: <message>" and keeps it for a LogCapture.
//
// A line may be logged from a signal handler (the SIGALRM handler does), even
// one that interrupts a log call on the same thread. What Debian's liblog does
// inside __android_log_print, as tested on the installed library:
// - it formats the message into a buffer on its stack (1023 characters at
//   most) and allocates nothing;
// - it holds a process-wide reader-writer lock as a reader while it calls the
//   logger; only __android_log_set_logger takes that lock as a writer;
// - it drops lines below a process minimum priority, which on the host is
//   INFO until set: DEBUG lines are the system's progress, so the hook sets
//   VERBOSE.
// How the hook keeps a logging signal handler safe:
// - the logger is installed once, when this library loads, before any thread
//   or alarm exists, and never changed: no writer ever waits on liblog's lock,
//   and glibc's default reader-writer lock lets a thread that already reads
//   take it again, so a handler nested in a log call does not block there;
// - the logger allocates nothing: it writes the line with one write(2) from
//   a stack buffer, and a capture keeps it in slots allocated beforehand;
// - the capture's own lock is held with SIGALRM blocked on that thread, so
//   the handler never runs while its thread holds the lock it would wait for.

#include <android/log.h>
#include <host/log_capture.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pasr_host {
namespace {

constexpr size_t kMaxMessage = 1024;  // longer messages are cut
constexpr size_t kMaxTag = 64;
constexpr size_t kCaptureSlots = 8192;

struct Slot {
  int priority;
  char tag[kMaxTag];
  char message[kMaxMessage];
};

struct CaptureState {
  std::mutex lock;
  bool active = false;
  bool echo = true;
  std::unique_ptr<Slot[]> slots;
  size_t used = 0;
  size_t dropped = 0;
};

// The capture lock, held with SIGALRM blocked on this thread: the SIGALRM
// handler logs, so it must never run on a thread that holds the lock it
// waits for. An alarm that arrives meanwhile is delivered at the release.
class CaptureLock {
 public:
  explicit CaptureLock(std::mutex& lock) : lock_(lock) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &saved_);
    lock_.lock();
  }
  ~CaptureLock() {
    lock_.unlock();
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  CaptureLock(const CaptureLock&) = delete;
  CaptureLock& operator=(const CaptureLock&) = delete;

 private:
  std::mutex& lock_;
  sigset_t saved_;
};

CaptureState& capture_state() {
  static CaptureState* state = new CaptureState();  // never destroyed: logging may run at exit
  return *state;
}

void copy_text(char* to, size_t size, const char* from) {
  const size_t length = strnlen(from, size - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

char log_priority_letter(int priority) {
  static const char kLetters[] = "VDIWEF";
  if (priority >= ANDROID_LOG_VERBOSE && priority <= ANDROID_LOG_FATAL) {
    return kLetters[priority - ANDROID_LOG_VERBOSE];
  }
  return '?';
}

LogCapture::LogCapture(bool echo) {
  std::unique_ptr<Slot[]> slots(new Slot[kCaptureSlots]);
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  state.active = true;
  state.echo = echo;
  state.slots = std::move(slots);
  state.used = 0;
  state.dropped = 0;
}

LogCapture::~LogCapture() {
  std::unique_ptr<Slot[]> slots;
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  state.active = false;
  state.echo = true;
  slots = std::move(state.slots);
  state.used = 0;
}

std::vector<LogRecord> LogCapture::take() {
  // Copied and removed under one hold of the lock, so that two threads
  // taking at once never both get the same line.
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  std::vector<LogRecord> out;
  out.reserve(state.used);
  for (size_t k = 0; k < state.used; ++k) {
    const Slot& slot = state.slots[k];
    out.push_back({slot.priority, slot.tag, slot.message});
  }
  state.used = 0;
  return out;
}

std::vector<LogRecord> LogCapture::records() const {
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  std::vector<LogRecord> out;
  out.reserve(state.used);
  for (size_t k = 0; k < state.used; ++k) {
    const Slot& slot = state.slots[k];
    out.push_back({slot.priority, slot.tag, slot.message});
  }
  return out;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const LogRecord& record : records()) out.push_back(record.message);
  return out;
}

size_t LogCapture::dropped() const {
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  return state.dropped;
}

}  // namespace pasr_host

namespace pasr_host {
namespace {

void host_logger(const __android_logger_data* data, const char* text) {
  const int prio = data->priority;
  const char* tag = data->tag != nullptr ? data->tag : "";
  char message[kMaxMessage];
  copy_text(message, sizeof(message), text != nullptr ? text : "");
  size_t length = strlen(message);
  while (length > 0 && message[length - 1] == '\n') message[--length] = '\0';

  CaptureState& state = capture_state();
  bool echo = true;
  {
    CaptureLock guard(state.lock);
    if (state.active) {
      echo = state.echo;
      if (state.used < kCaptureSlots) {
        Slot& slot = state.slots[state.used++];
        slot.priority = prio;
        copy_text(slot.tag, sizeof(slot.tag), tag);
        copy_text(slot.message, sizeof(slot.message), message);
      } else {
        ++state.dropped;
      }
    }
  }
  if (echo) {
    // One write per line, so lines of concurrent writers do not interleave.
    char line[kMaxMessage + kMaxTag + 8];
    const int n = snprintf(line, sizeof(line), "%c %s: %s\n", log_priority_letter(prio), tag, message);
    if (n > 0) {
      const size_t size = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
      ssize_t ignored = write(STDERR_FILENO, line, size);
      (void)ignored;
    }
  }
}

__attribute__((constructor)) void install_host_logger() {
  capture_state();  // made now, not inside the first (maybe signal-time) line
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  __android_log_set_logger(host_logger);
}

}  // namespace
}  // namespace pasr_host
