// The binder thread pool: a thread that joins only waits to be let go, as
// the HIDL pool's joiners do. The pool's size is what the clients' proxies
// hold threads of (host/thread_pool.h).

#include <android/binder_process.h>
#include <host/binder_service_manager.h>
#include <host/thread_pool.h>

#include <mutex>

#include "binder_internal.h"

namespace {

struct Process {
  std::mutex lock;
  bool started = false;
  uint32_t max_threads = 15;  // the kernel's lazily started threads, until set
  uint32_t joined = 0;
};

Process& process() {
  static Process* p = new Process();
  return *p;
}

// Lazily started threads come only once some thread serves the pool.
void publish(const Process& p) {
  const uint32_t serving = (p.started ? 1 : 0) + p.joined;
  pasr_host::binder_pool().configure(serving == 0 ? 0 : p.max_threads + serving);
}

}  // namespace

void ABinderProcess_startThreadPool(void) {
  Process& p = process();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.started) return;
  p.started = true;
  publish(p);
}

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  Process& p = process();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.started) return false;
  p.max_threads = numThreads;
  publish(p);
  return true;
}

bool ABinderProcess_isThreadPoolStarted(void) {
  Process& p = process();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.started;
}

void ABinderProcess_joinThreadPool(void) {
  {
    Process& p = process();
    std::lock_guard<std::mutex> guard(p.lock);
    ++p.joined;  // kept once let go: see host/thread_pool.h
    publish(p);
  }
  pasr_host::detail::wait_for_stop();
}

namespace pasr_host {
namespace detail {

void reset_binder_process() {
  Process& p = process();
  std::lock_guard<std::mutex> guard(p.lock);
  p.started = false;
  p.max_threads = 15;
  p.joined = 0;
  binder_pool().reset();
}

}  // namespace detail
}  // namespace pasr_host
