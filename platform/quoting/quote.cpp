#include "quoting/quote.h"

#include <cstdio>
#include <cstring>

namespace quoting {

std::string escaped(const std::string& text, char quote_char) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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

namespace {

std::string quoted_in(const std::string& text, char quote_char) {
  const std::string quote(1, quote_char);
  if (text.size() <= kQuotedBytes) return quote + escaped(text, quote_char) + quote;
  return quote + escaped(text.substr(0, kQuotedBytes), quote_char) + quote + "... (" + std::to_string(text.size()) +
         " bytes)";
}

}  // namespace

std::string quoted(const std::string& word) { return quoted_in(word, '\''); }

std::string double_quoted(const std::string& text) { return quoted_in(text, '"'); }

std::string errno_text(int error) {
  const char* name = strerrorname_np(error);
  return std::string(strerror(error)) + " (" + (name != nullptr ? name : "errno " + std::to_string(error)) + ")";
}

}  // namespace quoting
