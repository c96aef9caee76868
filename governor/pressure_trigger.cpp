#include "governor/pressure_trigger.h"

#include "governor/kernel_figures.h"

#include <quoting/quote.h>

#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pasr_governor {

PressureTrigger::PressureTrigger(unsigned stall_us, unsigned window_us)
    : text_("some " + std::to_string(stall_us) + " " + std::to_string(window_us)) {
  const int fd = sysroot_open(kPressureFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why_ = "open for writing: " + quoting::errno_text(errno);
    return;
  }
  // The kernel takes the terminating NUL as the end of the trigger's text.
  if (write(fd, text_.c_str(), text_.size() + 1) < 0) {
    why_ = "write: " + quoting::errno_text(errno);
    close(fd);
    return;
  }
  fd_ = fd;
}

PressureTrigger::~PressureTrigger() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace pasr_governor
