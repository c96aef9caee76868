// libpasrutils: real file I/O through the sysroot.
//
// Kernel attribute and statistics files are regular files (sysfs, procfs, and
// the simulated device's files alike). Every open is non-blocking, so that a
// FIFO or a device node put in the place of one cannot stall the caller in
// open(2); what is then read through such a node is refused as a failure.

#include <pasrutils.h>
#include <sysroot/regular_file.h>
#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace {

// A longer text is not a kernel's; reading it is a failure rather than an
// ever-growing buffer.
constexpr size_t kRereadCap = kKernelTextMaxBytes;
constexpr size_t kRereadFirst = 4096;

// One growing buffer per record, kept for the process's life. Plain malloc'd
// memory, so that running out of memory is a null result, never an exception.
struct RereadBuffer {
  char* text = nullptr;
  size_t size = 0;
  unsigned generation = 0;
};

std::mutex& buffers_lock() {
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* lock = new (storage) std::mutex();  // never destroyed, never allocated
  return *lock;
}

using Buffers = std::map<const reread_data*, RereadBuffer>;

Buffers& buffers() {
  alignas(Buffers) static unsigned char storage[sizeof(Buffers)];
  static Buffers* instance = new (storage) Buffers();  // never destroyed, never allocated
  return *instance;
}

RereadBuffer* buffer_of(const reread_data* data) {
#if defined(__cpp_exceptions)
  try {
    return &buffers()[data];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
#else
  // Built without exceptions, as on a device, a failed allocation aborts.
  return &buffers()[data];
#endif
}

bool grow(RereadBuffer* buffer, size_t size) {
  char* text = static_cast<char*>(realloc(buffer->text, size));
  if (text == nullptr) return false;
  buffer->text = text;
  buffer->size = size;
  return true;
}

void drop_descriptor(reread_data* data) {
  if (data->fd >= 0) close(data->fd);
  data->fd = -1;
}

}  // namespace

// open, one positioned read, close: a kernel attribute answers whole in one
// read. A node that cannot be read at a position (a FIFO, a terminal) fails
// that read with ESPIPE.
int sysfs_read(const char* path, char* buf, size_t len) {
  if (path == nullptr || buf == nullptr || len == 0) return -EINVAL;
  const int fd = sysroot_open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -errno;
  ssize_t n;
  do {
    n = pread(fd, buf, len - 1, 0);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  close(fd);
  if (n < 0) return -saved;
  buf[n] = '\0';
  return static_cast<int>(n);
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
  RereadBuffer* buffer = buffer_of(data);
  if (buffer == nullptr) return nullptr;
  if (buffer->text == nullptr && !grow(buffer, kRereadFirst)) return nullptr;
  const unsigned generation = sysroot_generation();
  if (data->fd >= 0 && buffer->generation != generation) drop_descriptor(data);
  if (data->fd < 0) {
    data->fd = sysroot_open_regular(data->filename);
    if (data->fd < 0) return nullptr;
    buffer->generation = generation;
  }
  // One read from offset 0 gives a consistent text; when it fills the buffer
  // the file may be longer, so the buffer doubles and the read starts over.
  for (;;) {
    const size_t room = buffer->size - 1;
    const ssize_t n = pread(data->fd, buffer->text, room, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      drop_descriptor(data);  // the next call opens the file afresh
      return nullptr;
    }
    if (static_cast<size_t>(n) < room) {
      buffer->text[n] = '\0';
      return buffer->text;
    }
    if (buffer->size >= kRereadCap || !grow(buffer, buffer->size * 2)) return nullptr;
  }
}

uint64_t parse_num_from_text(const char* text, size_t length) {
  const char* end = text + length;
  while (text < end && (*text < '0' || *text > '9')) ++text;
  uint64_t value = 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  for (; text < end && *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (value > (max - digit) / 10) {
      value = max;
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

uint64_t parse_num_from_string(std::string text) {
  return parse_num_from_text(text.data(), text.size());
}
