/*
 * Polls a readiness check until it succeeds or a time limit passes. Waiting for the driver is the
 * same loop with a file-existence check plugged in, and time is measured on the steady clock, so
 * setting the wall clock does not shorten or lengthen the wait.
 */
#include <driver_wait/driver_wait.h>

#include <log/log.h>
#include <sysroot/sysroot.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace pasr_driver_wait {

const char kDriverReadyFile[] = "/sys/kernel/mem-offline/offline_granule";

namespace {

bool driver_ready() { return sysroot_access(kDriverReadyFile, F_OK) == 0; }

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace

bool wait_for_driver_files(const char* log_tag, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds interval) {
  return wait_until(driver_ready, kDriverReadyFile, log_tag, timeout, interval);
}

bool wait_until(const std::function<bool()>& ready, const char* what, const char* log_tag,
                std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
  if (ready()) return true;
  __android_log_print(ANDROID_LOG_INFO, log_tag, "Waiting up to %lld ms for %s",
                      static_cast<long long>(timeout.count()), what);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::chrono::milliseconds waited = elapsed_since(start);
    if (waited >= timeout) break;
    // The last sleep is cut to the time left: with a 120 ms timeout and a 50 ms interval the
    // sleeps are about 50, 50 and 20 ms, and one more look follows the last.
    const auto pause = std::min(interval, timeout - waited);
    struct timespec ts = {static_cast<time_t>(pause.count() / 1000),
                          static_cast<long>(pause.count() % 1000) * 1000000L};
    // A signal can end this sleep early. That only brings the next look forward, because the loop
    // measures elapsed time instead of counting sleeps.
    nanosleep(&ts, nullptr);
    if (ready()) {
      __android_log_print(ANDROID_LOG_INFO, log_tag, "%s appeared after %lld ms", what,
                          static_cast<long long>(elapsed_since(start).count()));
      return true;
    }
  }
  __android_log_print(ANDROID_LOG_ERROR, log_tag, "%s did not appear within %lld ms", what,
                      static_cast<long long>(timeout.count()));
  return false;
}

}  // namespace pasr_driver_wait
