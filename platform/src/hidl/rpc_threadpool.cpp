// joinRpcThreadpool parks its caller until stop_rpc_threadpool.

#include <hidl/HidlTransportSupport.h>
#include <host/service_registry.h>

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

void configureRpcThreadpool(size_t, bool) {}

void joinRpcThreadpool() {
  while (sem_wait(&g_stop_gate.released) != 0 && errno == EINTR) {
  }
  sem_post(&g_stop_gate.released);  // pass the release on to the next joiner
}

}  // namespace hardware
}  // namespace android

namespace pasr_host {

void stop_rpc_threadpool() { sem_post(&g_stop_gate.released); }

}  // namespace pasr_host
