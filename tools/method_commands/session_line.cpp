/*
 * Reads one line at a time straight from the stream's buffer, so that the length limit is checked
 * before each byte is stored.
 */
#include "session_line.h"

namespace pasrctl {

SessionLine read_session_line(std::istream& in, std::string* line) {
  line->clear();
  std::streambuf* buffer = in.rdbuf();
  bool read_any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line without a newline still counts as a line.
      return read_any ? SessionLine::kLine : SessionLine::kEnd;
    }
    read_any = true;
    if (c == '\n') return SessionLine::kLine;
    // A line of exactly 65536 bytes passes if its newline comes next; one more byte ends the read.
    if (line->size() == kSessionLineMaxBytes) return SessionLine::kTooLong;
    line->push_back(static_cast<char>(c));
  }
}

}  // namespace pasrctl
