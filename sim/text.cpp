#include "sim/text.h"

#include "quoting/quote.h"

#include <cstdint>

namespace pasr_sim {

namespace {

// Backslash and double quote escaped, every byte outside printable ASCII
// written as an escape.
std::string escape_bytes(std::string_view text) { return quoting::escaped(std::string(text), '"'); }

std::string cut_mark(size_t size) { return "... (" + std::to_string(size) + " bytes)"; }

}  // namespace

std::string escaped(std::string_view text, size_t limit) {
  if (text.size() <= limit) return escape_bytes(text);
  return escape_bytes(text.substr(0, limit)) + cut_mark(text.size());
}

std::string quote(std::string_view word) {
  if (word.size() <= kShownBytes) return "\"" + escape_bytes(word) + "\"";
  return "\"" + escape_bytes(word.substr(0, kShownBytes)) + "\"" + cut_mark(word.size());
}

std::string errno_text(int error) { return quoting::errno_text(error); }

bool is_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3f);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace pasr_sim
