// Queries while requests are in flight, through both faces. An offline
// whose third block write the simulated phone holds: both faces answer
// while the write is still held, with the table as it stood before that
// block changed; the write is let go only after the answers are in. And
// many clients querying while others offline and online segments.

#include "tests/aidl/aidl_service.h"

#include <android/binder_manager.h>
#include <pasrmanager/AidlPasrManager.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

// Polls condition until it holds; false if it never does within a generous
// while (a failure, never a measure).
template <typename Condition>
bool eventually_true(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits until the device sits on a held write; false if it never does.
bool write_held(const SimMount& sim) {
  return eventually_true([&] { return sim.state()["counters"]["faults_hit"].get<uint64_t>() > 0; });
}

namespace aidl_face = aidl::vendor::xol::memory::pasrmanager;
using HidlClient = vendor::xol::memory::pasrmanager::V1_1::IPasrManager;

// The phone with the write of each segment's third block held: the offline
// takes segment 6, the least allocated, unless a slow machine's search
// budget ends before it.
DeviceJson phone_holding_third_blocks() {
  DeviceJson device = DeviceJson::phone();
  for (uint64_t block = 34; block < 64; block += 4) device.fault(block, "hang_write");
  return device;
}

// The one block whose write the device holds, or "".
std::string going_offline(const SimMount& sim) {
  const nlohmann::json state = sim.state();
  for (const nlohmann::json& block : state["blocks"]) {
    if (block["state"] == "going-offline") return std::to_string(block["index"].get<uint64_t>());
  }
  return "";
}

// With the device holding the write of the third block of the segment the
// offline takes, every query of both faces answers with the table as it
// stood before that block changed; then the write is let go and the
// offline ends well.
void query_while_held(SimMount& sim, HidlClient& hidl, aidl_face::IPasrManager& aidl, bool request_over_aidl) {
  std::future<int32_t> offline = std::async(std::launch::async, [&] {
    if (!request_over_aidl) return static_cast<int32_t>(impl::PasrStatus(hidl.attemptOffline_1_1(0, 2)));
    aidl_face::PasrStatus status = aidl_face::PasrStatus::PASR_ERROR;
    EXPECT_TRUE(aidl.attemptOffline(aidl_face::PasrSrc::PSI_SERVICE, aidl_face::PasrPriority::CRITICAL, &status).isOk());
    return static_cast<int32_t>(status);
  });
  ASSERT_TRUE(write_held(sim)) << "the offline never reached a third block";
  const std::string held = going_offline(sim);

  // Its first two blocks are offline already; the segment is not.
  EXPECT_EQ(static_cast<uint32_t>(hidl.getOnlineCount()), 8u);
  EXPECT_EQ(static_cast<uint32_t>(hidl.getOfflineCount()), 0u);
  uint32_t segments = 0;
  EXPECT_TRUE(hidl.getPasrInfo([&](const auto& info) { segments = info.numSegments; }).isOk());
  EXPECT_EQ(segments, 8u);
  const int32_t figure = hidl.getSegmentAllocatedMem(6);
  EXPECT_GE(figure, 0);
  uint32_t figured = 0;
  EXPECT_TRUE(hidl.getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t count) {
                    figured = count;
                  }).isOk());
  EXPECT_EQ(figured, 8u);

  int32_t online = -1, offline_count = -1, aidl_figure = -2;
  aidl_face::PasrInfo info;
  std::vector<int32_t> figures;
  ASSERT_TRUE(aidl.getOnlineCount(&online).isOk());
  ASSERT_TRUE(aidl.getOfflineCount(&offline_count).isOk());
  ASSERT_TRUE(aidl.getPasrInfo(&info).isOk());
  ASSERT_TRUE(aidl.getSegmentAllocatedMem(6, &aidl_figure).isOk());
  ASSERT_TRUE(aidl.getSegmentAllocatedMemAll(&figures).isOk());
  EXPECT_EQ(online, 8);
  EXPECT_EQ(offline_count, 0);
  EXPECT_EQ(info.numSegments, 8);
  EXPECT_EQ(aidl_figure, figure);
  ASSERT_EQ(figures.size(), 8u);
  EXPECT_EQ(figures[6], figure);

  // Every answer came while the write was still held.
  EXPECT_NE(held, "");
  EXPECT_EQ(going_offline(sim), held);
  EXPECT_EQ(offline.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  sim.control("clear all");
  EXPECT_EQ(offline.get(), 1);  // PASR_OFFLINED
  EXPECT_EQ(static_cast<uint32_t>(hidl.getOfflineCount()), 1u);
  ASSERT_TRUE(aidl.getOnlineCount(&online).isOk());
  EXPECT_EQ(online, 7);
  EXPECT_EQ(table_disagreement(sim.state()), "");
}

}  // namespace

TEST(QueriesInFlight, AnswerWhileABlockWriteIsHeld) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, phone_holding_third_blocks());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  const android::sp<impl::PasrManager> hidl = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const std::shared_ptr<impl::AidlPasrManager> aidl = ndk::SharedRefBase::make<impl::AidlPasrManager>(hidl);
  query_while_held(sim, *hidl, *aidl, false);
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}

// The same through the --hidl service's thread pools, which deliver a query
// while a request holds a thread of the same pool.
class QueriesThroughThePools : public testing::TestWithParam<bool> {};

TEST_P(QueriesThroughThePools, AnswerWhileABlockWriteIsHeld) {
  reset_process_state();
  reset_service_managers(true);
  SimMount sim;
  PASR_START_SIM(sim, phone_holding_third_blocks());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  std::future<int> body;
  pasr_aidl_service::ServiceOptions options;
  options.hidl = true;
  ASSERT_TRUE(start_body(options, &body)) << "the body never registered";
  {
    const android::sp<HidlClient> hidl = HidlClient::getService();
    const std::shared_ptr<aidl_face::IPasrManager> aidl =
        aidl_face::IPasrManager::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(kAidlInstance)));
    ASSERT_NE(hidl, nullptr);
    ASSERT_NE(aidl, nullptr);
    ASSERT_TRUE(hidl->isRemote() && aidl->isRemote()) << "the clients must hold proxies";
    query_while_held(sim, *hidl, *aidl, GetParam());
  }
  EXPECT_EQ(stop_body(body), 1);
  signal(SIGALRM, SIG_DFL);
  reset_service_managers(true);
  reset_process_state();
}

INSTANTIATE_TEST_SUITE_P(RequestOver, QueriesThroughThePools, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Aidl" : "Hidl"; });

namespace {

namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;

constexpr int kSegments = 8;

// Phases of the writers: even ones only take segments offline, odd ones
// only bring them online, so a query pair read within one phase brackets a
// table: offline first then online in an offline phase (offline only grows,
// online only shrinks), the other way round in an online phase.
bool offline_phase(int phase) { return phase % 2 == 0; }

struct Queries {
  Queries(impl::PasrManager& h, impl::AidlPasrManager& a, const std::atomic<int>& p) : hidl(h), aidl(a), phase(p) {}
  impl::PasrManager& hidl;
  impl::AidlPasrManager& aidl;
  const std::atomic<int>& phase;
  std::atomic<uint64_t> answered{0};
  std::mutex lock;
  std::vector<std::string> wrong;

  void note(bool ok, const std::string& what) {
    if (ok) return;
    std::lock_guard<std::mutex> guard(lock);
    wrong.push_back(what);
  }

  int32_t online(bool over_aidl) {
    if (!over_aidl) return static_cast<int32_t>(static_cast<uint32_t>(hidl.getOnlineCount()));
    int32_t n = -1;
    note(aidl.getOnlineCount(&n).isOk(), "AIDL getOnlineCount failed");
    return n;
  }
  int32_t offline(bool over_aidl) {
    if (!over_aidl) return static_cast<int32_t>(static_cast<uint32_t>(hidl.getOfflineCount()));
    int32_t n = -1;
    note(aidl.getOfflineCount(&n).isOk(), "AIDL getOfflineCount failed");
    return n;
  }

  // One round of every query through one face, each answer checked.
  void round(bool over_aidl, std::mt19937& random) {
    const std::string face = over_aidl ? "AIDL " : "HIDL ";
    const int before = phase.load();
    int32_t on, off;
    if (offline_phase(before)) {
      off = offline(over_aidl);
      on = online(over_aidl);
    } else {
      on = online(over_aidl);
      off = offline(over_aidl);
    }
    const int after = phase.load();
    note(on >= 0 && on <= kSegments && off >= 0 && off <= kSegments,
         face + "counts " + std::to_string(on) + " online, " + std::to_string(off) + " offline");
    if (before == after) {
      note(on + off <= kSegments, face + "phase " + std::to_string(before) + ": " + std::to_string(on) +
                                      " online + " + std::to_string(off) + " offline");
    }
    const uint32_t segment = random() % kSegments;
    if (over_aidl) {
      aidl_pasr::PasrInfo info;
      std::vector<int32_t> figures;
      int32_t figure = -2;
      note(aidl.getPasrInfo(&info).isOk() && info.numSegments == kSegments, face + "getPasrInfo");
      note(aidl.getSegmentAllocatedMem(static_cast<int32_t>(segment), &figure).isOk() && figure >= 0,
           face + "getSegmentAllocatedMem " + std::to_string(figure));
      note(aidl.getSegmentAllocatedMemAll(&figures).isOk() && figures.size() == kSegments,
           face + "getSegmentAllocatedMemAll " + std::to_string(figures.size()));
    } else {
      uint32_t segments = 0, count = 0;
      hidl.getPasrInfo([&](const auto& info) { segments = info.numSegments; });
      note(segments == kSegments, face + "getPasrInfo " + std::to_string(segments));
      const int32_t figure = hidl.getSegmentAllocatedMem(segment);
      note(figure >= 0, face + "getSegmentAllocatedMem " + std::to_string(figure));
      hidl.getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t n) { count = n; });
      note(count == kSegments, face + "getSegmentAllocatedMemAll " + std::to_string(count));
    }
    ++answered;
  }
};

// One request of the phase's direction through one face.
void request(impl::PasrManager& hidl, impl::AidlPasrManager& aidl, bool over_aidl, bool offline,
             std::mt19937& random) {
  const bool all = random() % 3 == 0;
  const uint32_t src = random() % 4;
  if (over_aidl) {
    aidl_pasr::PasrStatus status;
    const auto s = static_cast<aidl_pasr::PasrSrc>(src);
    const auto pri = aidl_pasr::PasrPriority::CRITICAL;
    if (offline) {
      all ? aidl.attemptOfflineAll(s, pri, &status) : aidl.attemptOffline(s, pri, &status);
    } else {
      all ? aidl.attemptOnlineAll(s, pri, &status) : aidl.attemptOnline(s, pri, &status);
    }
  } else if (offline) {
    all ? hidl.attemptOfflineAll_1_1(src, 2) : hidl.attemptOffline_1_1(src, 2);
  } else {
    all ? hidl.attemptOnlineAll_1_1(src, 2) : hidl.attemptOnline_1_1(src, 2);
  }
}

}  // namespace

TEST(QueriesInFlight, ManyClientsQueryWhileOthersOfflineAndOnline) {
  reset_process_state();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  const android::sp<impl::PasrManager> hidl = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const std::shared_ptr<impl::AidlPasrManager> aidl = ndk::SharedRefBase::make<impl::AidlPasrManager>(hidl);

  std::atomic<int> phase{0};
  std::atomic<bool> done{false};
  Queries queries(*hidl, *aidl, phase);
  std::vector<std::thread> queriers;
  for (int t = 0; t < 4; ++t) {
    queriers.emplace_back([&, t] {
      std::mt19937 random(99 + t);
      while (!done) queries.round(t % 2 == 0, random);
    });
  }

  constexpr int kPhases = 4, kWriters = 4, kRequestsPerWriter = 5;
  for (int p = 0; p < kPhases; ++p) {
    phase = p;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        std::mt19937 random(7 * p + w);
        for (int k = 0; k < kRequestsPerWriter; ++k) request(*hidl, *aidl, w % 2 == 0, offline_phase(p), random);
      });
    }
    for (std::thread& writer : writers) writer.join();
  }

  // A last offline phase whose first block write the device holds: the
  // queriers go on answering meanwhile.
  phase = kPhases;
  std::string hang;
  for (int block = 32; block < 64; ++block) hang += "fault " + std::to_string(block) + " hang_write\n";
  sim.control(hang);
  const uint64_t hits = sim.state()["counters"]["faults_hit"].get<uint64_t>();
  const uint64_t interrupted = sim.state()["counters"]["interrupted_writes"].get<uint64_t>();
  std::thread held([&] {
    std::mt19937 random(1);
    request(*hidl, *aidl, false, true, random);
  });
  ASSERT_TRUE(eventually_true([&] { return sim.state()["counters"]["faults_hit"].get<uint64_t>() > hits; }));
  const uint64_t answered = queries.answered;
  EXPECT_TRUE(eventually_true([&] { return queries.answered >= answered + 40; }))
      << "no query answered while the write was held";
  EXPECT_EQ(sim.state()["counters"]["interrupted_writes"].get<uint64_t>(), interrupted)
      << "the answers came only once the write's alarm had ended it";
  sim.control("clear all");
  held.join();
  done = true;
  for (std::thread& querier : queriers) querier.join();

  EXPECT_TRUE(queries.wrong.empty()) << testing::PrintToString(queries.wrong);
  EXPECT_EQ(table_disagreement(sim.state()), "");
  int32_t online = -1, offline = -1;
  ASSERT_TRUE(aidl->getOnlineCount(&online).isOk());
  ASSERT_TRUE(aidl->getOfflineCount(&offline).isOk());
  EXPECT_EQ(online + offline, kSegments);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(hidl->getOfflineCount())), offline);
  EXPECT_EQ(log.dropped(), 0u);
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}
