#pragma once
// Finding a few keys in a kernel text in one pass.
//
// Each key has an anchor: one byte of it, or two adjacent bytes, that is rare
// in the texts the kernel prints. The text is classified 16 bytes at a time
// by a mask function that marks every byte where an anchor starts; only
// there does the reader compare whole keys. Every occurrence of a key holds
// its anchor at a fixed offset, so no occurrence is missed, whatever the text.
//
// The vectors are the compiler's generic ones (SSE2 on x86-64, NEON on
// arm64); nothing here is specific to a processor.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation::text_scan {

typedef unsigned char Bytes __attribute__((vector_size(16)));
typedef signed char Marks __attribute__((vector_size(16)));  // 0 or -1 per byte

constexpr size_t kWidth = sizeof(Bytes);

inline Bytes splat(unsigned char c) {
  Bytes v = {};
  return v + c;
}

inline Bytes load(const char* at) {
  Bytes v;
  memcpy(&v, at, sizeof(v));
  return v;
}

// Calls hit(position) for every position p in [begin, end) whose bytes
// (p[0], p[1]) the mask marks, in increasing order. mark(v0, v1) gets 16
// bytes from p and the 16 bytes from p + 1; past the end of the text both
// read as NUL, which no anchor holds.
// Calls at(offset) for every byte the marks set, in increasing order, until
// at returns true. Returns true when it did.
template <typename At>
inline bool for_each_mark(Marks marks, At at) {
  uint64_t halves[2];
  memcpy(halves, &marks, sizeof(halves));
  if ((halves[0] | halves[1]) == 0) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (size_t half = 0; half < 2; ++half) {
    for (uint64_t bits = halves[half]; bits != 0;) {
      const size_t byte = static_cast<size_t>(__builtin_ctzll(bits)) / 8;
      bits &= ~(uint64_t{0xff} << (8 * byte));
      if (at(half * 8 + byte)) return true;
    }
  }
#else
  unsigned char bytes[kWidth];
  memcpy(bytes, &marks, sizeof(bytes));
  for (size_t i = 0; i < kWidth; ++i) {
    if (bytes[i] != 0 && at(i)) return true;
  }
#endif
  return false;
}

// Calls hit(position) for every position p in [begin, end) whose bytes
// (p[0], p[1]) the mask marks, in increasing order, until hit returns true.
// mark(v0, v1) gets the 16 bytes from p and the 16 bytes from p + 1; past the
// end of the text both read as NUL, which no anchor holds.
template <typename Mark, typename Hit>
inline void for_each_anchor(const char* begin, const char* end, Mark mark, Hit hit) {
  const char* p = begin;
  // Four steps at a time, tested together: most of a text holds no anchor.
  for (; end - p > static_cast<ptrdiff_t>(4 * kWidth); p += 4 * kWidth) {
    const Marks m0 = mark(load(p), load(p + 1));
    const Marks m1 = mark(load(p + kWidth), load(p + kWidth + 1));
    const Marks m2 = mark(load(p + 2 * kWidth), load(p + 2 * kWidth + 1));
    const Marks m3 = mark(load(p + 3 * kWidth), load(p + 3 * kWidth + 1));
    uint64_t any[2];
    const Marks all = m0 | m1 | m2 | m3;
    memcpy(any, &all, sizeof(any));
    if ((any[0] | any[1]) == 0) continue;
    const Marks steps[4] = {m0, m1, m2, m3};
    for (size_t step = 0; step < 4; ++step) {
      const char* base = p + step * kWidth;
      if (for_each_mark(steps[step], [&](size_t offset) { return hit(base + offset); })) return;
    }
  }
  for (; end - p > static_cast<ptrdiff_t>(kWidth); p += kWidth) {
    if (for_each_mark(mark(load(p), load(p + 1)), [&](size_t offset) { return hit(p + offset); })) {
      return;
    }
  }
  // The last 0 to 16 bytes, from a copy padded with NULs.
  char tail[2 * kWidth] = {};
  const size_t rest = static_cast<size_t>(end - p);
  memcpy(tail, p, rest);
  for_each_mark(mark(load(tail), load(tail + 1)),
                [&](size_t offset) { return offset < rest && hit(p + offset); });
}

// Whether the n bytes at at are those of text (no NUL stops the comparison).
inline bool same_bytes(const char* at, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (at[i] != text[i]) return false;
  }
  return true;
}

// A byte that may continue a counter's name.
constexpr bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr size_t length_of(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// The text's lines as the readers see them: runs of bytes between newlines,
// empty ones skipped. Tracks the line that holds the latest position asked
// for; lines without a key are never looked at.
class Lines {
 public:
  Lines(const char* begin, const char* end) : floor_(begin), end_(end) {}

  // Moves to the line that holds at (never backwards). True when that is a
  // line other than the current one.
  bool reach(const char* at) {
    if (line_end_ != nullptr && at < line_end_) return false;
    // Backwards: a line is short, and the text before it may be long.
    const char* start = at;
    while (start > floor_ && start[-1] != '\n') --start;
    line_begin_ = start;
    const void* next = memchr(at, '\n', static_cast<size_t>(end_ - at));
    line_end_ = next != nullptr ? static_cast<const char*>(next) : end_;
    return true;
  }

  bool has_line() const { return line_end_ != nullptr; }
  const char* begin() const { return line_begin_; }
  const char* end() const { return line_end_; }

  // The end of the first non-empty line after the current one (the text's
  // end when there is none).
  const char* end_of_next_line() const {
    const char* p = line_end_;
    while (p < end_ && *p == '\n') ++p;
    const void* next = memchr(p, '\n', static_cast<size_t>(end_ - p));
    return next != nullptr ? static_cast<const char*>(next) : end_;
  }

 private:
  const char* floor_;
  const char* end_;
  const char* line_begin_ = nullptr;
  const char* line_end_ = nullptr;
};

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation::text_scan
