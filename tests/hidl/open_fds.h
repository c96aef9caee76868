#pragma once
// How many descriptors this process has open: a leak check for handle code.

#include <dirent.h>

#include <cstddef>

inline size_t count_open_fds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;  // includes ".", ".." and the directory's own descriptor
}
