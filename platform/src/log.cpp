// liblog stand-in: each line goes to stderr as "<L> <tag>: <message>".

#include <android/log.h>
#include <host/log_capture.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace pasr_host {
namespace {

struct CaptureState {
  std::mutex lock;
  bool active = false;
  bool echo = true;
  std::vector<LogRecord> records;
};

CaptureState& capture_state() {
  static CaptureState* state = new CaptureState();  // never destroyed: logging may run at exit
  return *state;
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
  CaptureState& state = capture_state();
  std::lock_guard<std::mutex> guard(state.lock);
  state.active = true;
  state.echo = echo;
  state.records.clear();
}

LogCapture::~LogCapture() {
  CaptureState& state = capture_state();
  std::lock_guard<std::mutex> guard(state.lock);
  state.active = false;
  state.echo = true;
  state.records.clear();
}

std::vector<LogRecord> LogCapture::take() {
  CaptureState& state = capture_state();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<LogRecord> out;
  out.swap(state.records);
  return out;
}

std::vector<LogRecord> LogCapture::records() const {
  CaptureState& state = capture_state();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.records;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const LogRecord& record : records()) out.push_back(record.message);
  return out;
}

}  // namespace pasr_host

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int needed = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string message;
  if (needed > 0) {
    message.resize(static_cast<size_t>(needed) + 1);
    vsnprintf(&message[0], message.size(), fmt, args);
    message.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  while (!message.empty() && message.back() == '\n') message.pop_back();

  const std::string tag_text = tag ? tag : "";
  pasr_host::CaptureState& state = pasr_host::capture_state();
  bool echo = true;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.active) {
      state.records.push_back({prio, tag_text, message});
      echo = state.echo;
    }
  }
  if (echo) {
    // One fprintf per line, so lines of concurrent writers do not interleave.
    fprintf(stderr, "%c %s: %s\n", pasr_host::log_priority_letter(prio), tag_text.c_str(),
            message.c_str());
  }
  return static_cast<int>(message.size());
}
