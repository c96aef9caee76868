#pragma once
// The thread pool a service process serves its calls from. Here calls are
// made in the caller's thread, so joining only parks the thread until the
// process is told to stop (pasr_host::stop_rpc_threadpool, host-only).

#include <cstddef>

namespace android {
namespace hardware {

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);
void joinRpcThreadpool();

}  // namespace hardware
}  // namespace android
