// libpasrutils: real file I/O through the sysroot.

#include <pasrutils.h>
#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct RereadBuffer {
  std::vector<char> text = std::vector<char>(4096);
  unsigned generation = 0;
};

std::mutex& buffers_lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Keyed by record: each record owns one growing buffer for the process's life.
std::map<const reread_data*, RereadBuffer>& buffers() {
  static auto* instance = new std::map<const reread_data*, RereadBuffer>();
  return *instance;
}

void drop_descriptor(reread_data* data) {
  if (data->fd >= 0) close(data->fd);
  data->fd = -1;
}

}  // namespace

int sysfs_read(const char* path, char* buf, size_t len) {
  if (path == nullptr || buf == nullptr || len == 0) return -EINVAL;
  int fd = sysroot_open(path, O_RDONLY);
  if (fd < 0) return -errno;
  size_t total = 0;
  while (total < len - 1) {
    ssize_t n = read(fd, buf + total, len - 1 - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      return -saved;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  buf[total] = '\0';
  close(fd);
  return static_cast<int>(total);
}

int sysfs_write(const char* path, const char* text, size_t len) {
  if (path == nullptr || text == nullptr) return -EINVAL;
  int fd = sysroot_open(path, O_WRONLY);
  if (fd < 0) return -errno;
  ssize_t n = write(fd, text, len);
  int saved = errno;
  close(fd);
  if (n < 0) return -saved;
  return static_cast<int>(n);
}

char* reread_file(reread_data* data) {
  if (data == nullptr || data->filename == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(buffers_lock());
  RereadBuffer& buffer = buffers()[data];
  const unsigned generation = sysroot_generation();
  if (data->fd >= 0 && buffer.generation != generation) drop_descriptor(data);
  if (data->fd < 0) {
    data->fd = sysroot_open(data->filename, O_RDONLY);
    if (data->fd < 0) return nullptr;
    buffer.generation = generation;
  }
  // One read from offset 0 gives a consistent text; when it fills the buffer
  // the file may be longer, so the buffer doubles and the read starts over.
  for (;;) {
    const size_t room = buffer.text.size() - 1;
    ssize_t n = pread(data->fd, buffer.text.data(), room, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      drop_descriptor(data);  // the next call opens the file afresh
      return nullptr;
    }
    if (static_cast<size_t>(n) < room) {
      buffer.text[static_cast<size_t>(n)] = '\0';
      return buffer.text.data();
    }
    buffer.text.resize(buffer.text.size() * 2);
  }
}

uint64_t parse_num_from_string(std::string text) {
  size_t i = 0;
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  uint64_t value = 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (max - digit) / 10) {
      value = max;
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}
