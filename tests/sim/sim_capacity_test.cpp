// The device keeps answering reads and sim-control whatever its waiting
// writers do: state writes past what it serves at once fail with EAGAIN.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace pasr_test {
namespace {

using namespace std::chrono_literals;

// Runs the call on a thread of its own; its result if it comes within ten
// seconds, else the fallback (the thread is then joined at stop()).
class Timed {
 public:
  template <typename Call>
  explicit Timed(Call call) {
    std::packaged_task<int()> task(call);
    result_ = task.get_future();
    thread_ = std::thread(std::move(task));
  }
  ~Timed() { thread_.join(); }
  bool answered() { return result_.wait_for(10s) == std::future_status::ready; }
  int get() { return result_.get(); }

 private:
  std::future<int> result_;
  std::thread thread_;
};

TEST(SimCapacity, ReadsAndControlAreServedPastManyWaitingWriters) {
  constexpr uint64_t kFirst = 8, kWriters = 300, kServed = 192;
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson().blocks(0, kFirst, "Normal").blocks(kFirst, 512, "Movable").fault(kFirst, "hang_write"));

  // The first write hangs; the others wait for it, as for the kernel's hotplug lock.
  std::vector<int> errors(kWriters, -1);
  std::atomic<uint64_t> finished{0};
  std::vector<std::thread> writers;
  const auto write_offline = [&](uint64_t k) {
    errors[k] = write_path(sim.path(state_file(kFirst + k)), "offline");
    ++finished;
  };
  writers.emplace_back(write_offline, 0);
  ASSERT_TRUE(eventually([&] { return sim.read(state_file(kFirst)) == "going-offline\n"; }));
  for (uint64_t k = 1; k < kWriters; ++k) writers.emplace_back(write_offline, k);
  EXPECT_TRUE(eventually([&] { return finished == kWriters - kServed; }));

  {
    Timed meminfo([&] { return read_path(sim.path("proc/meminfo")).error; });
    Timed clear([&] { return write_path(sim.path("sim-control"), "clear " + std::to_string(kFirst) + "\n"); });
    const bool answered = meminfo.answered() && clear.answered();
    EXPECT_TRUE(answered) << "the device stopped answering";
    if (!answered) sim.stop();  // ends every wait, so that the threads can be joined
    EXPECT_EQ(meminfo.get(), 0);
    EXPECT_EQ(clear.get(), 0);
  }
  for (std::thread& writer : writers) writer.join();

  uint64_t refused = 0, offlined = 0;
  for (const int error : errors) {
    refused += error == EAGAIN;
    offlined += error == 0;
  }
  EXPECT_EQ(refused, kWriters - kServed);
  EXPECT_EQ(offlined, kServed);
}

}  // namespace
}  // namespace pasr_test
