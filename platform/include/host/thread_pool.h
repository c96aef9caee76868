#pragma once
// Host-only: the service process's binder thread pools, as its clients
// meet them.
//
// On a device a call from another process runs on a thread of the
// service's pool; while every thread is busy the call waits in the driver
// until one is free. On the host the service runs inside the caller's
// process, so once a service process has set its pool up
// (configureRpcThreadpool for hwbinder; ABinderProcess_setThreadPoolMaxThreadCount,
// _startThreadPool or _joinThreadPool for binder), the lookups of
// IPasrManager (getService, tryGetService, fromBinder) hand out proxies that
// hold one of the pool's threads for each call: a pool of one thread
// delivers no second call while one runs. A callback's results reach the
// caller once the call has let go of its thread, as a reply does.
//
// A pool counts the threads the process was configured with: hwbinder the
// maxThreads given (the joining caller included), binder the lazily started
// maximum (15 until set) plus the thread startThreadPool starts plus each
// thread that joined. A joiner let go keeps its place, so a body whose pool
// was stopped still answers the clients that found it. Until a pool is set
// up, and after reset_service_registry() / reset_binder_service_manager(),
// lookups give the object itself, and calls run in the caller's thread
// unbounded.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace pasr_host {

class ThreadPool {
 public:
  // Set up with this many threads; 0 delivers nothing until more come.
  void configure(size_t threads);
  void add_thread();
  // Not set up: calls are not held.
  void reset();
  bool configured() const;
  size_t threads() const;
  // Calls running on the pool's threads now, and calls waiting for one.
  size_t busy() const;
  size_t waiting() const;

  // Holds a thread for its lifetime, waiting until one is free.
  class Call {
   public:
    explicit Call(ThreadPool& pool);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    ThreadPool& pool_;
  };

 private:
  mutable std::mutex lock_;
  std::condition_variable freed_;
  bool configured_ = false;
  size_t threads_ = 0;
  size_t busy_ = 0;
  size_t waiting_ = 0;
};

// The hwbinder pool (HIDL) and the binder pool (AIDL) of the service process.
ThreadPool& hwbinder_pool();
ThreadPool& binder_pool();

// One call made on a thread of the pool, as a proxy's call is delivered.
template <typename Method>
auto call_on(ThreadPool& pool, Method method) {
  ThreadPool::Call thread(pool);
  return method();
}

namespace detail {
// Where a joiner of either pool waits until stop_rpc_threadpool().
void wait_for_stop();
}  // namespace detail

}  // namespace pasr_host
