#pragma once
// Every kernel path that is opened or tested ("/sys/...", "/proc/...") is
// resolved here against one root directory. The root is "/" unless the host
// sets another before start-up (a fixture tree, a mounted simulated device);
// with "/" these are the plain calls a device makes.

#include <dirent.h>

#include <string>

// open(2), opendir(3) and access(2) of an absolute path below the root; the
// result and errno are those of the underlying call.
int sysroot_open(const char* path, int flags);
DIR* sysroot_opendir(const char* path);
int sysroot_access(const char* path, int mode);

// The path as it would be opened: the root joined with the path.
std::string sysroot_resolve(const char* path);

// Sets the root; nullptr, "" or "/" means the real root. Returns 0, or -1 with
// errno when dir cannot be opened as a directory (the root is then unchanged).
int sysroot_set(const char* dir);
std::string sysroot_get();

// Raised by every sysroot_set, so that kept descriptors know to reopen.
unsigned sysroot_generation();
