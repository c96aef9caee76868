// Queries while a request is in flight: an offline whose third block write
// the simulated phone holds. Both faces answer while the write is still
// held, with the table as it stood before that block changed; the write is
// let go only after the answers are in.

#include <pasrmanager/AidlPasrManager.h>

#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/sim_agreement.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

// Waits until the device sits on a held write; false if it never does.
bool write_held(const SimMount& sim) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (sim.state()["counters"]["faults_hit"].get<uint64_t>() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

TEST(QueriesInFlight, AnswerWhileABlockWriteIsHeld) {
  reset_process_state();
  SimMount sim;
  // Segment 6 (blocks 56..59) is the least allocated: the offline takes it.
  PASR_START_SIM(sim, DeviceJson::phone().fault(58, "hang_write"));
  ASSERT_EQ(sysroot_set(sim.root().c_str()), 0);
  pasr_host::LogCapture log;
  const android::sp<impl::PasrManager> hidl = new impl::PasrManager();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const std::shared_ptr<impl::AidlPasrManager> aidl = ndk::SharedRefBase::make<impl::AidlPasrManager>(hidl);

  std::future<impl::PasrStatus> offline =
      std::async(std::launch::async, [&] { return impl::PasrStatus(hidl->attemptOffline_1_1(0, 2)); });
  ASSERT_TRUE(write_held(sim)) << "the offline never reached block 58";

  // Blocks 56 and 57 are offline already; the segment is not.
  EXPECT_EQ(static_cast<uint32_t>(hidl->getOnlineCount()), 8u);
  EXPECT_EQ(static_cast<uint32_t>(hidl->getOfflineCount()), 0u);
  uint32_t segments = 0;
  hidl->getPasrInfo([&](const auto& info) { segments = info.numSegments; });
  EXPECT_EQ(segments, 8u);
  const int32_t figure = hidl->getSegmentAllocatedMem(6);
  EXPECT_GE(figure, 0);
  uint32_t figured = 0;
  hidl->getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory&, uint32_t count) { figured = count; });
  EXPECT_EQ(figured, 8u);

  int32_t online = -1, offline_count = -1, aidl_figure = -2;
  aidl::vendor::xol::memory::pasrmanager::PasrInfo info;
  std::vector<int32_t> figures;
  ASSERT_TRUE(aidl->getOnlineCount(&online).isOk());
  ASSERT_TRUE(aidl->getOfflineCount(&offline_count).isOk());
  ASSERT_TRUE(aidl->getPasrInfo(&info).isOk());
  ASSERT_TRUE(aidl->getSegmentAllocatedMem(6, &aidl_figure).isOk());
  ASSERT_TRUE(aidl->getSegmentAllocatedMemAll(&figures).isOk());
  EXPECT_EQ(online, 8);
  EXPECT_EQ(offline_count, 0);
  EXPECT_EQ(info.numSegments, 8);
  EXPECT_EQ(aidl_figure, figure);
  ASSERT_EQ(figures.size(), 8u);
  EXPECT_EQ(figures[6], figure);

  // Every answer came while the write was still held.
  EXPECT_EQ(sim.read("sys/devices/system/memory/memory58/state"), "going-offline\n");
  EXPECT_EQ(offline.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  sim.control("clear 58 hang_write");
  EXPECT_EQ(offline.get(), impl::PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(static_cast<uint32_t>(hidl->getOfflineCount()), 1u);
  ASSERT_TRUE(aidl->getOnlineCount(&online).isOk());
  EXPECT_EQ(online, 7);
  EXPECT_EQ(table_disagreement(sim.state()), "");
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
}
