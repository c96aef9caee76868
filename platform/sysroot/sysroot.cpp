// The one place that knows about the root: a directory descriptor that every
// open, opendir and access goes through with openat and faccessat.

#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// The lock keeps fd and path in step; generation is atomic because it is read without the lock.
struct Root {
  std::mutex lock;
  int fd = -1;  // -1: the real root, paths are used as they are
  std::string path = "/";
  std::atomic<unsigned> generation{0};
};

Root& root() {
  static Root* instance = new Root();
  return *instance;
}

// openat ignores its directory for an absolute path, so leading slashes are stripped:
// "/sys/kernel" becomes "sys/kernel". "/" becomes ".", since an empty path would fail.
const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

}  // namespace

int sysroot_open(const char* path, int flags) {
  Root& r = root();
  // Held across the open, so that sysroot_set cannot close the root's descriptor while it is in
  // use.
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.fd < 0) return open(path, flags | O_CLOEXEC);
  return openat(r.fd, relative(path), flags | O_CLOEXEC);
}

DIR* sysroot_opendir(const char* path) {
  int fd = sysroot_open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int saved = errno;
    // fdopendir owns the descriptor only when it succeeds; after a failure it has to be closed
    // here.
    close(fd);
    errno = saved;
  }
  return dir;
}

int sysroot_access(const char* path, int mode) {
  Root& r = root();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.fd < 0) return access(path, mode);
  return faccessat(r.fd, relative(path), mode, 0);
}

std::string sysroot_resolve(const char* path) {
  Root& r = root();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.fd < 0) return path;
  std::string joined = r.path;
  // Root "/tmp/fix/" with "/proc/stat" gives "/tmp/fix/proc/stat", without a double slash.
  if (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + "/" + relative(path);
}

int sysroot_set(const char* dir) {
  int fd = -1;
  std::string path = "/";
  if (dir != nullptr && *dir != '\0' && std::string(dir) != "/") {
    fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    path = dir;
  }
  Root& r = root();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.fd >= 0) close(r.fd);
  r.fd = fd;
  r.path = path;
  // Raised after the new root is in place, so a reader that sees the new number also opens below
  // the new root.
  r.generation.fetch_add(1);
  return 0;
}

std::string sysroot_get() {
  Root& r = root();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.path;
}

unsigned sysroot_generation() { return root().generation.load(); }
