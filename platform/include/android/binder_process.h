#pragma once
// The process's binder thread pool (libbinder_ndk's platform API), host
// stand-in. Calls are made in the caller's thread, so the pool has no
// threads: joining parks the thread until pasr_host::stop_rpc_threadpool(),
// which releases the HIDL pool's joiners too.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void ABinderProcess_startThreadPool(void);
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
bool ABinderProcess_isThreadPoolStarted(void);
void ABinderProcess_joinThreadPool(void);

#ifdef __cplusplus
}
#endif
