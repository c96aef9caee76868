/*
 * Backs a fake sysroot with a real directory on disk: the constructor makes a uniquely named one,
 * install() points the sysroot library at it, and file() and dir() fill it by putting its path
 * before a kernel path. Kernel paths must therefore start with a slash. Failing to create, install
 * or write throws std::runtime_error, while errors during removal are dropped.
 */
#include "tests/fuzz/temp_root.h"

#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pasr_fuzz {

namespace {

std::string temp_base() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return "/tmp";
}

// mkdir -p, trying the whole path first: its parent usually exists.
void make_dirs(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return;
  if (errno == ENOENT && path.rfind('/') > 0) {
    make_dirs(path.substr(0, path.rfind('/')));
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return;
  }
  throw std::runtime_error("mkdir failed: " + path);
}

}  // namespace

TempRoot::TempRoot() {
  std::string pattern = temp_base() + "/pasr-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name once it succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempRoot::~TempRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempRoot::install() const {
  if (sysroot_set(root_.c_str()) != 0) throw std::runtime_error("sysroot_set failed");
}

void TempRoot::file(const std::string& kernel_path, const std::string& contents) const {
  const std::string path = root_ + kernel_path;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Parents are made only after ENOENT, so rewriting an existing file costs a single open.
  if (fd < 0 && errno == ENOENT) {
    make_dirs(path.substr(0, path.rfind('/')));
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write resumes at done; a return of 0 counts as failure, since retrying it could loop
    // forever.
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void TempRoot::dir(const std::string& kernel_path) const { make_dirs(root_ + kernel_path); }

const TempRoot& installed_root() {
  static const TempRoot root;  // removed at exit
  [[maybe_unused]] static const bool installed = [] {
    root.install();
    return true;
  }();
  return root;
}

}  // namespace pasr_fuzz
