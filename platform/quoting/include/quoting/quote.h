#pragma once
// Safe echoes of what a user gave, for error messages: a terminal never sees
// a raw control byte, a NUL does not end the text early, and a huge word does
// not flood the screen.

#include <string>

namespace quoting {

// Words longer than this many bytes are cut, with a mark and their length.
constexpr size_t kQuotedBytes = 64;

// text with backslash, every byte outside printable ASCII written as an
// escape (\n, \t, \r, else \xNN), and, where quote_char is set, that
// character escaped too.
std::string escaped(const std::string& text, char quote_char = '\0');

// 'word' with escapes; a longer word is cut: 'first bytes'... (N bytes).
std::string quoted(const std::string& word);

// The same in double quotes, for a text read from a file: "text", "first bytes"... (N bytes).
std::string double_quoted(const std::string& text);

// "TEXT (ENAME)" for an errno value, e.g. "No such file or directory (ENOENT)".
std::string errno_text(int error);

}  // namespace quoting
