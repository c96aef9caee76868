#include <hidl/HidlTransportSupport.h>
#include <host/service_registry.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Hangs (and the test's timeout tells) when a stop releases fewer joiners
// than there are.
TEST(RpcThreadpool, StopReleasesEveryJoinerNowAndLater) {
  ::android::hardware::configureRpcThreadpool(1, true);
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i)
    joiners.emplace_back([] { ::android::hardware::joinRpcThreadpool(); });
  pasr_host::stop_rpc_threadpool();
  for (std::thread& joiner : joiners) joiner.join();
  ::android::hardware::joinRpcThreadpool();
}

}  // namespace
