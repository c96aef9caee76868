#pragma once
// One manager per device: a pasrctl session, and the host pasr-governor,
// holds an advisory lock (flock) on its sysroot directory for its whole
// life, so that a second manager of the same device is refused rather than
// left to disagree with the first.
// pasr-client check takes none: it only reads.

#include <string>

namespace session_lock {

// Locks the directory (the sysroot, "/" for the real kernel) without
// waiting. Returns the descriptor that holds the lock until the process
// ends, or -1 with the reason in error, naming the holder's pid when the
// kernel's lock table tells it.
int lock_session(const std::string& dir, std::string* error);

}  // namespace session_lock
