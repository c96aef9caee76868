#pragma once
// Plain file I/O on the mounted device, returning errno values so that
// tests can compare them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace pasr_test {

struct ReadResult {
  int error = 0;
  std::string text;
};

// Reads from offset 0 to the end through an open descriptor.
inline ReadResult pread_all(int fd) {
  ReadResult result;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof(buffer), offset);
    if (n < 0) return {errno, ""};
    if (n == 0) return result;
    result.text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

inline ReadResult read_path(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, ""};
  ReadResult result = pread_all(fd);
  close(fd);
  return result;
}

// One write(2) of the bytes; 0 when all were taken, else the errno.
inline int write_path(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  const int error = n < 0 ? errno : (static_cast<size_t>(n) == bytes.size() ? 0 : EIO);
  close(fd);
  return error;
}

// Polls the condition until it holds or ten seconds have passed; its last answer.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::string memory_dir(uint64_t block) {
  return "sys/devices/system/memory/memory" + std::to_string(block);
}
inline std::string state_file(uint64_t block) { return memory_dir(block) + "/state"; }
inline std::string valid_zones_file(uint64_t block) { return memory_dir(block) + "/valid_zones"; }
inline std::string allocated_file(uint64_t block) {
  return "sys/kernel/mem-offline/memory" + std::to_string(block) + "/allocated_bytes";
}

// The kB value of a /proc/meminfo key ("MemTotal"), or -1.
int64_t meminfo_kb(const std::string& text, const std::string& key);

// The values of /proc/zoneinfo by zone name and key: "free" for "pages
// free", else the line's first word ("min", "managed", "nr_free_pages",
// "protection" gives its first value). Per-node and per-CPU lines are left out.
using ZoneValues = std::map<std::string, std::map<std::string, int64_t>>;
ZoneValues parse_zoneinfo(const std::string& text);

}  // namespace pasr_test
