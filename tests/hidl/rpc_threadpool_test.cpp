/*
 * Checks how many calls the hwbinder and binder thread pools deliver at the same time, and that a
 * stop releases the threads that joined. The measuring helper blocks calls inside a pool until one
 * has to wait, which shows the capacity from the outside; a table of configurations gives the
 * expected numbers. The pools are shared by the process, so a test resets the registries around
 * its own configuration.
 */
#include <android/binder_process.h>
#include <hidl/HidlTransportSupport.h>
#include <host/binder_service_manager.h>
#include <host/service_registry.h>
#include <host/thread_pool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using pasr_host::ThreadPool;

// Hangs (and the test's timeout tells) when a stop releases fewer joiners
// than there are.
TEST(RpcThreadpool, StopReleasesEveryJoinerNowAndLater) {
  ::android::hardware::configureRpcThreadpool(1, true);
  // More joiners than the configured maximum of one. They may reach the join before or after the
  // stop, and have to return either way.
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i)
    joiners.emplace_back([] { ::android::hardware::joinRpcThreadpool(); });
  pasr_host::stop_rpc_threadpool();
  for (std::thread& joiner : joiners) joiner.join();
  ::android::hardware::joinRpcThreadpool();
}

// Polls about once a millisecond and gives up after 20 seconds, so a state that never comes fails
// a test instead of hanging it.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Starts calls that each hold a thread until released, one more at a time,
// until one has to wait: the calls the pool delivered at once. The waiting
// call runs once the others let go.
size_t delivered_at_once(ThreadPool& pool, size_t limit = 32) {
  // The calls capture these locals by reference, so the function must not return before it has
  // joined them all.
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  size_t ran = 0;
  std::vector<std::thread> calls;
  size_t delivered = 0;
  while (calls.size() < limit) {
    calls.emplace_back([&] {
      // Comes before the lock and the count: a call that has to wait for a thread waits here, and
      // doesn't add to ran until it gets one.
      ThreadPool::Call call(pool);
      std::unique_lock<std::mutex> held(lock);
      ++ran;
      released.wait(held, [&] { return release; });
    });
    const size_t started = calls.size();
    // Lets the new call settle as busy or waiting before the next one starts. With four threads,
    // calls 1 to 4 raise delivered to 4, call 5 waits and ends the loop, and the result is 4.
    EXPECT_TRUE(eventually([&] { return pool.busy() + pool.waiting() == started; }));
    if (pool.waiting() > 0) break;
    delivered = pool.busy();
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(ran, delivered) << "a call ran while it waited for a thread";
    // Set under the lock, so a call that has just tested the flag can't miss the notification that
    // follows.
    release = true;
  }
  released.notify_all();
  for (std::thread& call : calls) call.join();
  // Includes the call that had to wait: it must have run after the others gave up their threads.
  EXPECT_EQ(ran, calls.size());
  return delivered;
}

struct PoolCase {
  const char* name;
  std::function<void()> set_up;  // what the service process calls
  bool join;                     // and whether its main thread joins
  ThreadPool& (*pool)();
  // The expected capacity, with the joining thread counted where there is one.
  size_t threads;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

class ThreadPools : public testing::TestWithParam<PoolCase> {};

TEST_P(ThreadPools, DeliverAsManyCallsAtOnceAsTheyHaveThreads) {
  const PoolCase& c = GetParam();
  pasr_host::reset_service_registry();
  pasr_host::reset_binder_service_manager();
  c.set_up();
  std::thread joiner;
  if (c.join) {
    // Joining blocks until the stop, so it needs a thread of its own. The pool function's address
    // tells which of the two join calls belongs to the case.
    joiner = std::thread([&c] {
      c.pool == &pasr_host::hwbinder_pool ? ::android::hardware::joinRpcThreadpool()
                                          : ABinderProcess_joinThreadPool();
    });
  }
  ASSERT_TRUE(eventually([&] { return c.pool().threads() == c.threads; })) << c.pool().threads();
  EXPECT_EQ(delivered_at_once(c.pool()), c.threads);
  // Has to come before the join below, which would otherwise wait for a thread that is still
  // serving the pool.
  pasr_host::stop_rpc_threadpool();
  if (joiner.joinable()) joiner.join();
  pasr_host::reset_service_registry();
  pasr_host::reset_binder_service_manager();
}

// The two pools count differently. The hwbinder maximum includes the caller that promised to join:
// 5 gives 4 threads before the join and 5 after it. The binder maximum leaves out the first or
// joining thread: 4 gives 5, and 0 still gives 1.
INSTANTIATE_TEST_SUITE_P(
    Configured, ThreadPools,
    testing::Values(
        PoolCase{"HwbinderOneJoined", [] { ::android::hardware::configureRpcThreadpool(1, true); }, true,
                 pasr_host::hwbinder_pool, 1},
        PoolCase{"HwbinderFiveBeforeTheJoin", [] { ::android::hardware::configureRpcThreadpool(5, true); }, false,
                 pasr_host::hwbinder_pool, 4},
        PoolCase{"HwbinderFiveJoined", [] { ::android::hardware::configureRpcThreadpool(5, true); }, true,
                 pasr_host::hwbinder_pool, 5},
        PoolCase{"BinderNoneStartedJoined", [] { ABinderProcess_setThreadPoolMaxThreadCount(0); }, true,
                 pasr_host::binder_pool, 1},
        PoolCase{"BinderFourStartedJoined", [] { ABinderProcess_setThreadPoolMaxThreadCount(4); }, true,
                 pasr_host::binder_pool, 5},
        PoolCase{"BinderFourStartedAndItsFirst",
                 [] {
                   ABinderProcess_setThreadPoolMaxThreadCount(4);
                   ABinderProcess_startThreadPool();
                 },
                 false, pasr_host::binder_pool, 5},
        PoolCase{"BinderDefaultMaximum", [] { ABinderProcess_startThreadPool(); }, false, pasr_host::binder_pool,
                 16}),
    [](const testing::TestParamInfo<PoolCase>& info) { return info.param.name; });

TEST(ThreadPools, UnconfiguredHoldsNoCall) {
  pasr_host::reset_service_registry();
  EXPECT_FALSE(pasr_host::hwbinder_pool().configured());
  // Without a configuration no call waits, so the loop runs up to its limit, and the result is the
  // limit of 8 itself.
  EXPECT_EQ(delivered_at_once(pasr_host::hwbinder_pool(), 8), 8u);
}

}  // namespace
