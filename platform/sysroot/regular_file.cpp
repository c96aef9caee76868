/*
 * Opens first and checks the kind of file on the descriptor itself, so a path replaced between the
 * two steps cannot change what was checked.
 */
#include <sysroot/regular_file.h>
#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int sysroot_open_regular(const char* path) {
  const int fd = sysroot_open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    // Kept aside because close may overwrite errno.
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    return fd;
  }
  close(fd);
  errno = error;
  return -1;
}
