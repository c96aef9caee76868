// joinRpcThreadpool parks its caller until stop_rpc_threadpool. The pool's
// size is what the clients' proxies hold threads of (host/thread_pool.h).

#include <hidl/HidlTransportSupport.h>
#include <host/service_registry.h>
#include <host/thread_pool.h>

#include <semaphore.h>

#include <cerrno>

namespace {

// Set up when the library loads, so that stopping from a signal handler
// never runs an initialiser.
struct StopGate {
  sem_t released;
  StopGate() { sem_init(&released, 0, 0); }
};
StopGate g_stop_gate;

}  // namespace

namespace android {
namespace hardware {

// The transport starts maxThreads, less the one the caller brings when it joins.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
  pasr_host::hwbinder_pool().configure(callerWillJoin && maxThreads > 0 ? maxThreads - 1 : maxThreads);
}

void joinRpcThreadpool() {
  pasr_host::hwbinder_pool().add_thread();
  pasr_host::detail::wait_for_stop();
}

}  // namespace hardware
}  // namespace android

namespace pasr_host {

void stop_rpc_threadpool() { sem_post(&g_stop_gate.released); }

namespace detail {

void wait_for_stop() {
  while (sem_wait(&g_stop_gate.released) != 0 && errno == EINTR) {
  }
  sem_post(&g_stop_gate.released);  // pass the release on to the next joiner
}

}  // namespace detail

}  // namespace pasr_host
