// liblog stand-in: each line goes to stderr as "<L> <tag>: <message>".
//
// A line may be logged from a signal handler (the SIGALRM handler does), so
// logging allocates nothing: the line is formatted on the stack, written with
// one write(2), and a capture keeps it in slots allocated beforehand.

#include <android/log.h>
#include <host/log_capture.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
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
  std::vector<LogRecord> out = records();
  CaptureState& state = capture_state();
  CaptureLock guard(state.lock);
  // Lines logged since records() stay for the next call.
  const size_t taken = out.size() < state.used ? out.size() : state.used;
  memmove(state.slots.get(), state.slots.get() + taken, (state.used - taken) * sizeof(Slot));
  state.used -= taken;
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

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char message[pasr_host::kMaxMessage];
  va_list args;
  va_start(args, fmt);
  const int needed = vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);
  if (needed < 0) message[0] = '\0';
  size_t length = strlen(message);
  while (length > 0 && message[length - 1] == '\n') message[--length] = '\0';
  if (tag == nullptr) tag = "";

  pasr_host::CaptureState& state = pasr_host::capture_state();
  bool echo = true;
  {
    pasr_host::CaptureLock guard(state.lock);
    if (state.active) {
      echo = state.echo;
      if (state.used < pasr_host::kCaptureSlots) {
        pasr_host::Slot& slot = state.slots[state.used++];
        slot.priority = prio;
        pasr_host::copy_text(slot.tag, sizeof(slot.tag), tag);
        pasr_host::copy_text(slot.message, sizeof(slot.message), message);
      } else {
        ++state.dropped;
      }
    }
  }
  if (echo) {
    // One write per line, so lines of concurrent writers do not interleave.
    char line[pasr_host::kMaxMessage + pasr_host::kMaxTag + 8];
    const int n = snprintf(line, sizeof(line), "%c %s: %s\n", pasr_host::log_priority_letter(prio), tag, message);
    if (n > 0) {
      const size_t size = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
      ssize_t ignored = write(STDERR_FILENO, line, size);
      (void)ignored;
    }
  }
  return static_cast<int>(length);
}
