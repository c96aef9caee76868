// Several client threads on one PasrManager over the simulated device: the
// service lock keeps them from interleaving on the tables, so the table
// agrees with the device afterwards and every answer is a defined one.

#include "service/PasrManager.h"

#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <random>
#include <set>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;

// Six threads make 40 calls each, 240 in all, picked at random from nine methods that change
// segments, change source states or query the table. The checks come in two stages: each answer is
// judged in its own thread, and the table is compared with the device after all the threads have
// ended.
TEST(Concurrency, MixedCallersNeverCorruptTheTable) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  android::sp<impl::PasrManager> service = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);

  constexpr int kThreads = 6;
  constexpr int kCallsPerThread = 40;
  std::vector<std::thread> clients;
  std::vector<std::string> undefined;
  std::mutex undefined_lock;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      // Seeding by thread number gives each client its own sequence of calls, the same on every
      // run. How the threads interleave still varies, so a failure may not repeat exactly.
      std::mt19937 random(1234 + t);
      // These are the values an answer may have. The queries return no status, so their cases
      // below map a plausible result to 3 and an implausible one to 0, which is not in the set.
      const std::set<int32_t> statuses = {-10, 1, 2, 3};
      for (int k = 0; k < kCallsPerThread; ++k) {
        // Source and mode stay in range, but priorities 0 and 3 are refused by stateEnter_1_1, so
        // refusals get mixed in with calls that succeed.
        const uint32_t src = random() % 4, pri = random() % 4, mode = random() % 2;
        int32_t answer = 0;
        const unsigned method = random() % 9;
        switch (method) {
          case 0: answer = static_cast<int32_t>(PasrStatus(service->attemptOffline_1_1(src, pri))); break;
          case 1: answer = static_cast<int32_t>(PasrStatus(service->attemptOnline_1_1(src, pri))); break;
          case 2: answer = static_cast<int32_t>(PasrStatus(service->attemptOfflineAll_1_1(src, 2))); break;
          case 3: answer = static_cast<int32_t>(PasrStatus(service->attemptOnlineAll_1_1(src, pri))); break;
          case 4: answer = static_cast<int32_t>(PasrStatus(service->stateEnter_1_1(src, pri, mode))); break;
          case 5: answer = static_cast<int32_t>(PasrStatus(service->stateExit_1_1(src))); break;
          case 6: {
            const uint32_t online = service->getOnlineCount(), offline = service->getOfflineCount();
            // Another thread may move a segment between the two calls. With 5 online and 3
            // offline, one segment going offline in between gives 5 + 4 = 9, so each count is
            // bounded by 8 on its own and the sum is left unchecked.
            answer = online <= 8 && offline <= 8 ? 3 : 0;  // two calls: not one snapshot
            break;
          }
          case 7: {
            // The numbers run from 0 to 8 on a table of 8 segments, so 8 is one past the end and
            // asks for the refusal, -1.
            const int32_t figure = service->getSegmentAllocatedMem(random() % 9);
            answer = figure >= -1 ? 3 : 0;
            break;
          }
          default:
            service->getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t count) {
              answer = count == 0 || count == 8 ? 3 : 0;
            });
        }
        if (!statuses.count(answer)) {
          // All the clients append to this one vector, which is not thread-safe by itself.
          std::lock_guard<std::mutex> guard(undefined_lock);
          undefined.push_back("thread " + std::to_string(t) + " call " + std::to_string(k) + " method " +
                              std::to_string(method) + ": " + std::to_string(answer));
        }
      }
    });
  }
  // Joining comes before the checks below: it lets them read the vector without its lock, and no
  // client can then change the table or the device while the two are compared.
  for (std::thread& client : clients) client.join();

  EXPECT_TRUE(undefined.empty()) << testing::PrintToString(undefined);
  EXPECT_EQ(table_disagreement(sim.state()), "");
  // Here the sum can be exact, since nothing runs between the two counts: every segment must be
  // online or offline, none left unknown.
  EXPECT_EQ(service->getOnlineCount() + service->getOfflineCount(), 8u);
  EXPECT_EQ(log.dropped(), 0u);
  // A signal's disposition belongs to the whole process, so a handler left in place would carry
  // over into later tests.
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}

// Queries take no service lock, so a PasrManager constructed while another
// is queried replaces the record under the queries: each answer is that of
// the old record or of the new one, never a read of a freed one (TSan and
// ASan watch the reads).
TEST(Concurrency, QueriesWhileAnotherManagerStartsUp) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log(false);
  android::sp<impl::PasrManager> service = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  std::atomic<bool> done{false};
  // Only the querier thread appends here, and the test reads the vector after the join, so it
  // needs no lock.
  std::vector<std::string> wrong;
  std::thread querier([&] {
    while (!done) {
      const uint32_t online = service->getOnlineCount();
      // Nothing in this test takes a segment offline, so the old record and the new one both have
      // 8 online. Any other figure would come from a half-built or freed record.
      if (online != 8) wrong.push_back("getOnlineCount = " + std::to_string(online));
      service->getPasrInfo([&](const impl::PasrInfo& info) {
        if (info.numSegments != 8) wrong.push_back("numSegments " + std::to_string(info.numSegments));
      });
      const int32_t figure = service->getSegmentAllocatedMem(0);
      if (figure < 0) wrong.push_back("getSegmentAllocatedMem(0) = " + std::to_string(figure));
      log.take();
    }
  });
  for (int k = 0; k < 20; ++k) {
    // The service object is dropped at the end of each pass, but the record it installed stays
    // behind g_pasr_manager, so the querier keeps finding one.
    android::sp<impl::PasrManager> another = new impl::PasrManager();
    ASSERT_NE(impl::g_pasr_manager, nullptr);
  }
  // The querier loops until it sees this flag, so setting it must come before the join, which
  // would otherwise wait forever.
  done = true;
  querier.join();
  EXPECT_EQ(wrong, std::vector<std::string>{});
}
