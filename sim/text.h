#pragma once
// Texts from outside (descriptions, control writes, command lines) shown in
// messages: a terminal never sees a raw control byte, a NUL does not end the
// text early and a huge word does not flood the screen.

#include <cstddef>
#include <string>
#include <string_view>

namespace pasr_sim {

// Words longer than this are cut, with a mark and their length.
constexpr size_t kShownBytes = 64;

// The text with backslash and double quote escaped and every byte outside
// printable ASCII written as an escape (\n, \t, \r, else \xNN); cut after
// limit bytes with `... (N bytes)` appended.
std::string escaped(std::string_view text, size_t limit = kShownBytes);

// "word", escaped and cut as above: "first bytes"... (N bytes).
std::string quote(std::string_view word);

// "TEXT (ENAME)" for an errno value: "No such file or directory (ENOENT)".
std::string errno_text(int error);

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace pasr_sim
