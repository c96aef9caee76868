#pragma once
// The figures the governor reads from the kernel: the "some" line of
// /proc/pressure/memory and MemAvailable of /proc/meminfo. The files are
// opened once and read again with pread, so that no open() is needed while
// memory is short.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pasr_governor {

extern const char kPressureFile[];  // "/proc/pressure/memory"
extern const char kMeminfoFile[];   // "/proc/meminfo"

// "some avg10=12.34 avg60=... total=..." → 1234; none when the line or the
// figure is missing or malformed.
std::optional<uint32_t> parse_some_avg10(std::string_view text);
// "MemAvailable:    3145728 kB" → 3145728.
std::optional<uint64_t> parse_mem_available_kb(std::string_view text);

// "0.50" → 50, "12" → 1200; none for anything else (the properties' form).
std::optional<uint32_t> parse_hundredths(std::string_view text);
// 1234 → "12.34"
std::string hundredths_text(uint32_t value);

// One kernel file kept open for reading. Opened through the sysroot.
class KeptFile {
 public:
  explicit KeptFile(const char* path) : path_(path) {}
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  // The whole text, or none with errno set; a failed read reopens next time.
  std::optional<std::string> read();
  const char* path() const { return path_; }

 private:
  const char* path_;
  int fd_ = -1;
};

}  // namespace pasr_governor
