#pragma once
// A service's start-up reads the memory-offline driver's files once, so it
// must not run before they exist. init may start the service before then:
// at boot, or lazily when a client looks it up, while the driver is still a
// module being loaded. The service therefore waits for the files itself,
// for a bounded time, and exits on time-out so that init starts it again;
// init itself never waits.

#include <chrono>
#include <functional>

namespace pasr_driver_wait {

// The file the driver creates last of those start-up reads.
extern const char kDriverReadyFile[];

// How long a service waits before giving up, and how often it looks.
constexpr std::chrono::milliseconds kDriverWaitTimeout{10000};
constexpr std::chrono::milliseconds kDriverPollInterval{50};

// Waits until kDriverReadyFile exists (through the sysroot), for at most
// timeout. True once it exists; false on time-out. Logs under log_tag:
// nothing when the file is there at once; "Waiting up to %lld ms for %s" (I)
// when it is not, then "%s appeared after %lld ms" (I) or "%s did not appear
// within %lld ms" (E).
bool wait_for_driver_files(const char* log_tag,
                           std::chrono::milliseconds timeout = kDriverWaitTimeout,
                           std::chrono::milliseconds interval = kDriverPollInterval);

// The wait itself, for whatever ready() looks at (what names it in the
// lines): one look at once, then one after each interval asleep.
bool wait_until(const std::function<bool()>& ready, const char* what, const char* log_tag,
                std::chrono::milliseconds timeout = kDriverWaitTimeout,
                std::chrono::milliseconds interval = kDriverPollInterval);

}  // namespace pasr_driver_wait
