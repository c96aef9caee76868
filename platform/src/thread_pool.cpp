/*
 * Counts calls against a number of threads without running any thread itself. Constructing a Call
 * waits until fewer calls are busy than there are threads, and destroying it gives the place back
 * and wakes one waiter. Before configure or add_thread, and again after reset, calls pass without
 * a limit but are still counted as busy. One lock guards all the counts.
 */
#include <host/thread_pool.h>

namespace pasr_host {

void ThreadPool::configure(size_t threads) {
  std::lock_guard<std::mutex> guard(lock_);
  configured_ = true;
  threads_ = threads;
  // All are woken, since a larger limit may admit several waiters at once.
  freed_.notify_all();
}

void ThreadPool::add_thread() {
  std::lock_guard<std::mutex> guard(lock_);
  configured_ = true;
  ++threads_;
  freed_.notify_all();
}

void ThreadPool::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  configured_ = false;
  threads_ = 0;
  freed_.notify_all();
}

bool ThreadPool::configured() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configured_;
}

size_t ThreadPool::threads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

size_t ThreadPool::busy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return busy_;
}

size_t ThreadPool::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}

ThreadPool::Call::Call(ThreadPool& pool) : pool_(pool) {
  std::unique_lock<std::mutex> lock(pool_.lock_);
  ++pool_.waiting_;
  // A configured pool of 0 threads holds each call until threads are added or the pool is reset.
  pool_.freed_.wait(lock, [this] { return !pool_.configured_ || pool_.busy_ < pool_.threads_; });
  --pool_.waiting_;
  ++pool_.busy_;
}

ThreadPool::Call::~Call() {
  std::lock_guard<std::mutex> guard(pool_.lock_);
  --pool_.busy_;
  pool_.freed_.notify_one();
}

ThreadPool& hwbinder_pool() {
  static ThreadPool* pool = new ThreadPool();  // calls may still end at exit
  return *pool;
}

ThreadPool& binder_pool() {
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

}  // namespace pasr_host
