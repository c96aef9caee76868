#pragma once
// Kernel attribute and statistics files are regular files (sysfs, procfs and
// the simulated device's files alike). A FIFO or a device node put in the
// place of one must neither stall its reader in open(2) nor feed it an
// endless text, so readers open kernel files through this.

#include <cstddef>

// No kernel text that is read whole comes near this: /proc/zoneinfo of a
// large machine is tens of KB, a sysfs attribute at most a page. A longer
// text is not a kernel's.
constexpr size_t kKernelTextMaxBytes = size_t{4} << 20;

// Opens a path below the root for reading without blocking and keeps it
// only when it is a regular file. Returns the descriptor, or -1 with errno:
// that of open(2) or fstat(2), EISDIR for a directory, EINVAL for any other
// kind of file.
int sysroot_open_regular(const char* path);
