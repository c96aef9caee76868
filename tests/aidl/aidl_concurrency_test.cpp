// An AIDL and a HIDL client at once on one manager, as the --hidl service
// serves them: the one service lock keeps them from overlapping inside the
// engine (the TSan build sees every access), so the table agrees with the
// device afterwards and every answer is a defined one.

#include <pasrmanager/AidlPasrManager.h>

#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;

namespace {

// One random call through the AIDL face; its answer, or 0 for an undefined one.
int32_t aidl_call(impl::AidlPasrManager& s, std::mt19937& random) {
  // Both draws run over 0 to 3. For the priority that is the whole range named in state/status.h,
  // and for the source it includes 3, so unusual values take part in the race too.
  const auto src = static_cast<aidl_pasr::PasrSrc>(random() % 4);
  const auto pri = static_cast<aidl_pasr::PasrPriority>(random() % 4);
  // Zero is not one of the answers the test accepts, so a call that returns OK without writing a
  // status is reported as undefined.
  aidl_pasr::PasrStatus status = static_cast<aidl_pasr::PasrStatus>(0);
  bool ok = true;
  switch (random() % 8) {
    case 0: ok = s.attemptOffline(src, pri, &status).isOk(); break;
    case 1: ok = s.attemptOnline(src, pri, &status).isOk(); break;
    // The priority is fixed at CRITICAL here, and the HIDL twin passes 2 for the same request.
    case 2: ok = s.attemptOfflineAll(src, aidl_pasr::PasrPriority::CRITICAL, &status).isOk(); break;
    case 3: ok = s.attemptOnlineAll(src, pri, &status).isOk(); break;
    case 4: ok = s.stateEnter(src, pri, static_cast<aidl_pasr::PasrState>(random() % 2), &status).isOk(); break;
    case 5: ok = s.stateExit(src, &status).isOk(); break;
    // A count carries no status, so a plausible one is turned into PASR_SUCCESS. While other
    // clients move segments, any figure from 0 to 8 is plausible; -1, for an unwritten count, or 9
    // leaves status at 0.
    case 6: {
      int32_t online = -1;
      ok = s.getOnlineCount(&online).isOk();
      status = online >= 0 && online <= 8 ? aidl_pasr::PasrStatus::PASR_SUCCESS : status;
      break;
    }
    default: {
      std::vector<int32_t> figures;
      ok = s.getSegmentAllocatedMemAll(&figures).isOk();
      status = figures.size() == 8 ? aidl_pasr::PasrStatus::PASR_SUCCESS : status;
    }
  }
  // A failed transport status overrides whatever the method wrote, so it also ends up as the
  // undefined 0.
  return ok ? static_cast<int32_t>(status) : 0;
}

// The same through the HIDL face.
int32_t hidl_call(impl::PasrManager& s, std::mt19937& random) {
  const uint32_t src = random() % 4, pri = random() % 4;
  switch (random() % 8) {
    case 0: return static_cast<int32_t>(impl::PasrStatus(s.attemptOffline_1_1(src, pri)));
    case 1: return static_cast<int32_t>(impl::PasrStatus(s.attemptOnline_1_1(src, pri)));
    case 2: return static_cast<int32_t>(impl::PasrStatus(s.attemptOfflineAll_1_1(src, 2)));
    case 3: return static_cast<int32_t>(impl::PasrStatus(s.attemptOnlineAll_1_1(src, pri)));
    case 4: return static_cast<int32_t>(impl::PasrStatus(s.stateEnter_1_1(src, pri, random() % 2)));
    case 5: return static_cast<int32_t>(impl::PasrStatus(s.stateExit_1_1(src)));
    // The count is unsigned, so the upper bound is enough. The 3 is PASR_SUCCESS as a number,
    // which keeps both faces answering from one set of values.
    case 6: return s.getOfflineCount() <= 8 ? 3 : 0;
    default: {
      // The callback runs before the method returns, so capturing answer by reference is sound. If
      // it is not called at all, the 0 stays and is reported.
      int32_t answer = 0;
      s.getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t count) {
        answer = count == 8 ? 3 : 0;
      });
      return answer;
    }
  }
}

}  // namespace

TEST(AidlConcurrency, AidlAndHidlClientsNeverCorruptTheTable) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  const android::sp<impl::PasrManager> hidl = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  // The AIDL object wraps the HIDL one instead of making a manager of its own; without that the
  // two faces would not contend for the same table.
  const std::shared_ptr<impl::AidlPasrManager> aidl = ndk::SharedRefBase::make<impl::AidlPasrManager>(hidl);

  constexpr int kThreadsPerFace = 3;
  constexpr int kCallsPerThread = 40;
  // These are PASR_ERROR, PASR_OFFLINED, PASR_ONLINED and PASR_SUCCESS, in that order.
  const std::set<int32_t> defined = {-10, 1, 2, 3};
  std::vector<std::thread> clients;
  std::vector<std::string> undefined;
  std::mutex undefined_lock;
  for (int t = 0; t < 2 * kThreadsPerFace; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest is captured by
    // reference, which holds because the threads are joined before those locals go.
    clients.emplace_back([&, t] {
      // A seed per thread, 4321 to 4326, makes the sequence of calls repeatable, though not how
      // the threads interleave.
      std::mt19937 random(4321 + t);
      for (int k = 0; k < kCallsPerThread; ++k) {
        // Even threads speak AIDL and odd ones HIDL: three of each, 240 calls in all.
        const bool over_aidl = t % 2 == 0;
        const int32_t answer = over_aidl ? aidl_call(*aidl, random) : hidl_call(*hidl, random);
        if (!defined.count(answer)) {
          std::lock_guard<std::mutex> guard(undefined_lock);
          undefined.push_back(std::string(over_aidl ? "AIDL" : "HIDL") + " thread " + std::to_string(t) + " call " +
                              std::to_string(k) + ": " + std::to_string(answer));
        }
      }
    });
  }
  // From here on undefined is read without its lock, and the table is compared at rest.
  for (std::thread& client : clients) client.join();

  EXPECT_TRUE(undefined.empty()) << testing::PrintToString(undefined);
  EXPECT_EQ(table_disagreement(sim.state()), "");
  int32_t online = 0, offline = 0;
  ASSERT_TRUE(aidl->getOnlineCount(&online).isOk());
  ASSERT_TRUE(aidl->getOfflineCount(&offline).isOk());
  // The two counts come from separate calls, so they need to add up to the phone's 8 segments only
  // now that no client can move one in between.
  EXPECT_EQ(online + offline, 8);
  EXPECT_EQ(static_cast<uint32_t>(hidl->getOfflineCount()), static_cast<uint32_t>(offline));
  EXPECT_EQ(log.dropped(), 0u);
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}
