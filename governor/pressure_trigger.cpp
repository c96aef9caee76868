#include "governor/pressure_trigger.h"

#include "governor/kernel_figures.h"

#include <quoting/quote.h>

#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace pasr_governor {

namespace {

constexpr long kProcMagic = 0x9fa0;        // PROC_SUPER_MAGIC
constexpr long kFuseMagic = 0x65735546;    // FUSE_SUPER_MAGIC: the simulated device

}  // namespace

PressureTrigger::PressureTrigger(unsigned stall_us, unsigned window_us)
    : text_("some " + std::to_string(stall_us) + " " + std::to_string(window_us)) {
  const int fd = sysroot_open(kPressureFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why_ = "open for writing: " + quoting::errno_text(errno);
    return;
  }
  // Written into a plain file (a copy, a fixture tree) the trigger would
  // only spoil the figures read from it later.
  struct statfs fs = {};
  if (fstatfs(fd, &fs) != 0) {
    why_ = "fstatfs: " + quoting::errno_text(errno);
    close(fd);
    return;
  }
  if (fs.f_type != kProcMagic && fs.f_type != kFuseMagic) {
    why_ = "not the kernel's file";
    close(fd);
    return;
  }
  // The kernel takes the terminating NUL as the end of the trigger's text.
  const ssize_t n = write(fd, text_.c_str(), text_.size() + 1);
  if (n != static_cast<ssize_t>(text_.size() + 1)) {
    why_ = n < 0 ? "write: " + quoting::errno_text(errno) : "write: " + std::to_string(n) + " bytes taken";
    close(fd);
    return;
  }
  fd_ = fd;
}

PressureTrigger::~PressureTrigger() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace pasr_governor
