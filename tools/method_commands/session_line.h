#pragma once
// The lines of a session on standard input, as pasrctl and pasr-client read
// them: each held to a bound, so an endless line (/dev/zero) is an error
// rather than memory without end.

#include <cstddef>
#include <istream>
#include <string>

namespace pasrctl {

// No command line comes near this.
constexpr size_t kSessionLineMaxBytes = size_t{64} << 10;

enum class SessionLine {
  kLine,     // a line, without its newline (the last may lack one)
  kEnd,      // nothing more to read
  kTooLong,  // more than kSessionLineMaxBytes before a newline; read no further
};

SessionLine read_session_line(std::istream& in, std::string* line);

}  // namespace pasrctl
