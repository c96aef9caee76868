// The binder thread pool: calls run in the caller's thread, so a thread
// that joins only waits to be let go, as the HIDL pool's joiners do.

#include <android/binder_process.h>
#include <hidl/HidlTransportSupport.h>

#include <atomic>

namespace {
std::atomic<bool> g_started{false};
}  // namespace

void ABinderProcess_startThreadPool(void) { g_started = true; }

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t) { return !g_started; }

bool ABinderProcess_isThreadPoolStarted(void) { return g_started; }

void ABinderProcess_joinThreadPool(void) { ::android::hardware::joinRpcThreadpool(); }
