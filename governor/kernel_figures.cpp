/*
 * Turns kernel text into figures: KeptFile::read() fetches a whole file, line_after() picks the
 * line, and leading_decimal() reads its digits under a length limit. Parsing is strict, so text of
 * another form gives none rather than a guessed number. Pressure goes through parse_hundredths(),
 * which works in integers throughout.
 */
#include "governor/kernel_figures.h"

#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pasr_governor {

// A const at namespace scope is local to its file by default; the extern declarations in the
// header give these two external linkage.
const char kPressureFile[] = "/proc/pressure/memory";
const char kMeminfoFile[] = "/proc/meminfo";

namespace {

// The line that starts with key, without it.
std::optional<std::string_view> line_after(std::string_view text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, key.size()) == key) return line.substr(key.size());
    at = end + 1;
  }
  return std::nullopt;
}

// More than max_digits digits is a failure, not a number cut short, and the limits passed here
// keep value from overflowing. *used is set only on success.
std::optional<uint64_t> leading_decimal(std::string_view text, size_t max_digits, size_t* used) {
  uint64_t value = 0;
  size_t n = 0;
  while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[n] - '0');
    ++n;
  }
  if (n == 0 || (n < text.size() && n == max_digits && text[n] >= '0' && text[n] <= '9')) {
    return std::nullopt;
  }
  *used = n;
  return value;
}

}  // namespace

std::optional<uint32_t> parse_hundredths(std::string_view text) {
  size_t used = 0;
  // Seven digits at most keep the result within 32 bits: 9999999.99 gives 999999999.
  const std::optional<uint64_t> whole = leading_decimal(text, 7, &used);
  if (!whole) return std::nullopt;
  text.remove_prefix(used);
  uint64_t fraction = 0;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    size_t digits = 0;
    const std::optional<uint64_t> f = leading_decimal(text, 2, &digits);
    if (!f) return std::nullopt;
    // A single digit means tenths: "0.5" gives 5 * 10 = 50, as "0.50" does. "0." and "0.505" have
    // already been turned down.
    fraction = digits == 1 ? *f * 10 : *f;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return static_cast<uint32_t>(*whole * 100 + fraction);
}

std::string hundredths_text(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%u.%02u", value / 100, value % 100);
  return text;
}

std::optional<uint32_t> parse_some_avg10(std::string_view text) {
  const std::optional<std::string_view> rest = line_after(text, "some avg10=");
  if (!rest) return std::nullopt;
  const size_t end = rest->find(' ');
  return parse_hundredths(rest->substr(0, end));
}

std::optional<uint64_t> parse_mem_available_kb(std::string_view text) {
  std::optional<std::string_view> rest = line_after(text, "MemAvailable:");
  if (!rest) return std::nullopt;
  const size_t start = rest->find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view figure = rest->substr(start);
  size_t used = 0;
  const std::optional<uint64_t> kb = leading_decimal(figure, 15, &used);
  if (!kb || figure.substr(used) != " kB") return std::nullopt;
  return kb;
}

KeptFile::~KeptFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> KeptFile::read() {
  if (fd_ < 0) {
    fd_ = sysroot_open(path_, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    // Reading by offset from 0 gets the current text from a descriptor kept open, with no seek;
    // text.size() moves on past what earlier rounds appended.
    const ssize_t n = pread(fd_, buffer, sizeof(buffer), static_cast<off_t>(text.size()));
    if (n < 0) {
      // close() may overwrite errno, which the caller is to find as pread left it.
      const int error = errno;
      close(fd_);
      fd_ = -1;
      errno = error;
      return std::nullopt;
    }
    if (n == 0 || text.size() > (1u << 20)) break;  // no kernel text of these is longer
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace pasr_governor
