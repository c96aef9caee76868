/*
 * Turns arbitrary bytes and error numbers into printable text for messages.
 */
#include "quote.h"

#include <cstdio>
#include <cstring>

namespace pasrctl {

std::string escaped(const std::string& text, char quote_char) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9,
    // overrunning the four characters that hex has room for.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || (quote_char != '\0' && c == quote_char)) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte > 0x7e) {
      char hex[5];
      snprintf(hex, sizeof(hex), "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted(const std::string& word) {
  if (word.size() <= kQuotedBytes) return "'" + escaped(word, '\'') + "'";
  // The cut comes before the escaping, so the limit counts input bytes, no escape is split, and
  // the result can be longer than the limit.
  return "'" + escaped(word.substr(0, kQuotedBytes), '\'') + "'... (" + std::to_string(word.size()) + " bytes)";
}

std::string errno_text(int error) {
  const char* name = strerrorname_np(error);
  return std::string(strerror(error)) + " (" + (name != nullptr ? name : "errno " + std::to_string(error)) + ")";
}

}  // namespace pasrctl
