#pragma once
// Host-only: read back what was logged through __android_log_print.

#include <cstddef>
#include <string>
#include <vector>

namespace pasr_host {

struct LogRecord {
  int priority;
  std::string tag;
  std::string message;  // as printed on stderr: trailing newlines dropped

  bool operator==(const LogRecord& other) const {
    return priority == other.priority && tag == other.tag && message == other.message;
  }
};

// Records every log line from construction until destruction. Captures do
// not nest: the newest one receives the lines. With echo false the lines are
// kept off stderr while the capture lives. Room is made beforehand for 8192
// lines of up to 1023 characters; lines past that are counted as dropped.
class LogCapture {
 public:
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines recorded so far, oldest first; the capture starts empty again.
  std::vector<LogRecord> take();
  // The messages only, oldest first, without clearing.
  std::vector<std::string> messages() const;
  std::vector<LogRecord> records() const;
  size_t dropped() const;
};

// One character per priority, as the stderr form prints it (V, D, I, W, E, F).
char log_priority_letter(int priority);

}  // namespace pasr_host
