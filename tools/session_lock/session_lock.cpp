/*
 * Takes an exclusive flock on a directory and, if another session has it, looks up the holder to
 * name it in the error. The lock lives as long as the returned descriptor, so the caller must keep
 * that open.
 */
#include <session_lock/session_lock.h>

#include <quoting/quote.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace session_lock {

namespace {

// The pid that holds an flock on the file, from /proc/locks, or -1. Its
// lines read "1: FLOCK  ADVISORY  WRITE 1234 00:2e:5678 0 EOF" (a waiter's
// has "->" after the number).
long flock_holder(const struct stat& st) {
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, id;
    // A waiter's line has "->" where the kind would stand, so it is passed over and only holders
    // are considered.
    if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> id)) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    // The device numbers are hexadecimal and the inode decimal: 00:2e:5678 is major 0, minor 46,
    // inode 5678.
    if (sscanf(id.c_str(), "%x:%x:%lu", &major_number, &minor_number, &inode) != 3) continue;
    if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) && inode == st.st_ino) {
      return strtol(pid.c_str(), nullptr, 10);
    }
  }
  return -1;
}

}  // namespace

int lock_session(const std::string& dir, std::string* error) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + quoting::quoted(dir) + " to lock it for the session: " + quoting::errno_text(errno);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  // Saved at once, since fstat, the table lookup and close may all change errno. EWOULDBLOCK alone
  // means that someone else holds the lock; other errors skip the lookup.
  const int lock_error = errno;
  struct stat st;
  const long holder = lock_error == EWOULDBLOCK && fstat(fd, &st) == 0 ? flock_holder(st) : -1;
  close(fd);
  if (lock_error != EWOULDBLOCK) {
    *error = "cannot lock " + quoting::quoted(dir) + " for the session: " + quoting::errno_text(lock_error);
  } else {
    *error = quoting::quoted(dir) + " is in use by another session (" +
             (holder > 0 ? "pid " + std::to_string(holder) : std::string("its pid unknown")) +
             "); --shared runs this one beside it";
  }
  return -1;
}

}  // namespace session_lock
