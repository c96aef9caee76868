// The same pasr-client session through the AIDL client and through the HIDL
// client, each on a fresh mount of the same simulated phone served by the
// --hidl body: the same output lines, the same log lines and the same block
// states afterwards.

#include "tests/aidl/aidl_service.h"

#include "client.h"
#include "state/manager_state.h"
#include "tests/fixtures/log_lines.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/support/sim_mount.h"

#include <host/log_capture.h>
#include <pasrmanager/AidlPasrManager.h>
#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;

namespace {

struct SessionRun {
  bool ran = false;
  int status = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> log;  // the system's lines, the search's times blanked
  // The size of the shared-memory region, which only HIDL's
  // getSegmentAllocatedMemAll has.
  std::vector<std::string> region_lines;
  nlohmann::json blocks;
};

// One session through one interface on a fresh mount of device.
SessionRun run_session(const DeviceJson& device, pasr_client::Interface interface, const std::string& session) {
  SessionRun run;
  reset_process_state();
  reset_service_managers(true);
  SimMount sim;
  if (!sim.start(device)) return run;
  if (sysroot_set(sim.root().c_str()) != 0) {
    ADD_FAILURE() << "cannot use the mount as sysroot";
    return run;
  }
  pasr_host::LogCapture log;
  std::future<int> body;
  if (!start_body({"default", true}, &body)) {
    ADD_FAILURE() << "the body never registered";
    return run;
  }
  pasr_client::Client client(pasrctl::Options{}, interface);
  std::istringstream in(session);
  std::ostringstream out, err;
  run.status = client.run_session(in, out, err);
  run.out = split_lines(out.str());
  run.err = split_lines(err.str());
  static const std::regex times("(Time taken to select segment for \\w+: )\\d+( msec)");
  for (const std::string& line : take_lines(log)) {
    if (line.find(" [") == 1) continue;  // the service's own lines, alike in both runs
    if (line.rfind("I memory->getSize(): ", 0) == 0) {
      run.region_lines.push_back(line);
      continue;
    }
    run.log.push_back(std::regex_replace(line, times, "$1N$2"));
  }
  run.blocks = sim.state()["blocks"];
  EXPECT_EQ(stop_body(body), 1);
  signal(SIGALRM, SIG_DFL);
  reset_process_state();
  run.ran = true;
  return run;
}

bool search_timed_out(const SessionRun& run) {
  return !matching(run.log, "Timed out while determining candidate segment").empty();
}

struct Session {
  const char* name;
  DeviceJson device;
  std::string lines;
  std::vector<std::string> expected;  // lines the session must print, in order among others
};

bool contains_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  return at == wanted.size();
}

std::vector<Session> sessions() {
  return {
      {"offline and online", DeviceJson::phone(),
       "attemptOffline PSI_SERVICE LOW\nattemptOffline_1_1 1 3\ngetOfflineCount\ngetOnlineCount\n"
       "attemptOnline POWER_SERVICE LOW\nattemptOnline_1_1 0 2\nattemptOnline 0 1\ngetPasrInfo\n",
       {"attemptOffline = 1 PASR_OFFLINED", "getOfflineCount = 2", "getOnlineCount = 6",
        "attemptOnline = 2 PASR_ONLINED", "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 8 minFree 200"}},
      {"the vetoes", DeviceJson::phone(),
       "stateEnter POWER_SERVICE CRITICAL ONLINE\nattemptOffline PSI_SERVICE LOW\nattemptOffline_1_1 0 3\n"
       "attemptOffline 0 2\nstateExit POWER_SERVICE\nstateEnter_1_1 0 2 1\nattemptOnline_1_1 1 1\n"
       "attemptOnline POWER_SERVICE CRITICAL\nstateExit_1_1 0\n",
       {"stateEnter = 3 PASR_SUCCESS", "attemptOffline = -10 PASR_ERROR", "attemptOffline_1_1 = -10 PASR_ERROR",
        "attemptOffline = 1 PASR_OFFLINED", "attemptOnline_1_1 = -10 PASR_ERROR", "attemptOnline = 2 PASR_ONLINED"}},
      {"the all-segment requests", DeviceJson::phone().allocated(40, 100ull << 20).allocated(41, 100ull << 20),
       "attemptOfflineAll PSI_SERVICE LOW\ngetOfflineCount\nattemptOnlineAll_1_1 1 1\ngetOnlineCount\n"
       "attemptOfflineAll_1_1 2 3\nattemptOnlineAll POWER_SERVICE LOW\n",
       {"attemptOfflineAll = 1 PASR_OFFLINED", "attemptOnlineAll_1_1 = 2 PASR_ONLINED", "getOnlineCount = 8"}},
      // Segment 6: three blocks a page short of 1 MB and an empty one; segment
      // 3 with a block whose allocated bytes cannot be read.
      {"the report",
       DeviceJson::phone()
           .file(56, 0).allocated(56, 1044480).file(57, 0).allocated(57, 1044480)
           .file(58, 0).allocated(58, 1044480).file(59, 0).allocated(59, 0)
           .fault(45, "allocated_unreadable"),
       "getSegmentAllocatedMem 6\ngetSegmentAllocatedMem 3\ngetSegmentAllocatedMemAll\n",
       {"getSegmentAllocatedMem = 2", "getSegmentAllocatedMem = -1",
        "getSegmentAllocatedMemAll = count 8 figures 395,325,250,-1,190,275,2,130"}},
      {"unknown enumeration values", DeviceJson::phone(),
       "attemptOffline_1_1 7 1\nattemptOffline_1_1 0 9\nstateEnter_1_1 9 1 0\nstateEnter_1_1 0 1 5\n"
       "stateExit_1_1 7\nattemptOnlineAll_1_1 4294967295 1\nstateEnter_1_1 2147483648 1 1\n",
       {"attemptOffline_1_1 = 1 PASR_OFFLINED", "attemptOffline_1_1 = -10 PASR_ERROR", "stateEnter_1_1 = -10 PASR_ERROR",
        "stateEnter_1_1 = -10 PASR_ERROR", "stateExit_1_1 = -10 PASR_ERROR", "attemptOnlineAll_1_1 = 2 PASR_ONLINED",
        "stateEnter_1_1 = -10 PASR_ERROR"}},
      {"a negative or absent segment", DeviceJson::phone(),
       "getSegmentAllocatedMem 8\ngetSegmentAllocatedMem 4294967295\ngetSegmentAllocatedMem 2147483648\n"
       "getSegmentAllocatedMem 7\ngetSegmentAllocatedMem\n",
       {"getSegmentAllocatedMem = -1", "getSegmentAllocatedMem = -1", "getSegmentAllocatedMem = -1",
        "getSegmentAllocatedMem = 130"}},
  };
}

}  // namespace

TEST(AidlSession, SameLinesAndBlockStatesAsOverHidl) {
  for (const Session& session : sessions()) {
    SCOPED_TRACE(session.name);
    SessionRun aidl, hidl;
    // The offline search has a 50 ms budget, which a slow (sanitizer) build
    // can overrun; the search then takes another segment. That pair is run
    // again: the comparison is of what the interfaces do, not of the clock.
    for (int attempt = 0; attempt < 3; ++attempt) {
      aidl = run_session(session.device, pasr_client::Interface::kAidl, session.lines);
      if (testing::Test::IsSkipped() || testing::Test::HasFailure()) return;
      hidl = run_session(session.device, pasr_client::Interface::kHidl, session.lines);
      ASSERT_TRUE(aidl.ran && hidl.ran);
      if (!search_timed_out(aidl) && !search_timed_out(hidl)) break;
    }

    EXPECT_EQ(aidl.out, hidl.out);
    EXPECT_EQ(aidl.err, hidl.err);
    EXPECT_EQ(aidl.status, hidl.status);
    EXPECT_EQ(aidl.log, hidl.log);
    EXPECT_TRUE(aidl.region_lines.empty()) << "the AIDL figures travel in the reply";
    EXPECT_EQ(aidl.blocks, hidl.blocks);
    EXPECT_TRUE(contains_in_order(aidl.out, session.expected)) << testing::PrintToString(aidl.out);
  }
}

// The one difference: HIDL 1.0's check of the source, which AIDL has not.
TEST(AidlSession, TheVersion1_0SourceCheckIsHidlOnly) {
  const std::string line = "attemptOffline PERF_SERVICE LOW\n";
  const SessionRun aidl = run_session(DeviceJson::phone(), pasr_client::Interface::kAidl, line);
  if (testing::Test::IsSkipped() || testing::Test::HasFailure()) return;
  const SessionRun hidl = run_session(DeviceJson::phone(), pasr_client::Interface::kHidl, line);
  EXPECT_EQ(aidl.out, (std::vector<std::string>{"attemptOffline = 1 PASR_OFFLINED"}));
  EXPECT_EQ(hidl.out, (std::vector<std::string>{"attemptOffline = -10 PASR_ERROR"}));
  EXPECT_EQ(matching(hidl.log, "Invalid source"), (std::vector<std::string>{"E Invalid source: 2"}));
  EXPECT_TRUE(matching(aidl.log, "Invalid source").empty());
}

// Without a manager every AIDL method answers as its HIDL twin does, with
// an OK status and no line.
TEST(AidlSession, WithoutAManagerEveryMethodAnswersAsForAnAbsentManager) {
  reset_process_state();
  SysrootTree tree;  // no blocks: start-up fails
  tree.install();
  pasr_host::LogCapture log;
  const std::shared_ptr<impl::AidlPasrManager> service = ndk::SharedRefBase::make<impl::AidlPasrManager>();
  ASSERT_EQ(impl::g_pasr_manager, nullptr);
  log.take();

  aidl_pasr::PasrStatus status = aidl_pasr::PasrStatus::PASR_SUCCESS;
  EXPECT_TRUE(service->attemptOffline(aidl_pasr::PasrSrc::PSI_SERVICE, aidl_pasr::PasrPriority::LOW, &status).isOk());
  EXPECT_EQ(status, aidl_pasr::PasrStatus::PASR_ERROR);
  status = aidl_pasr::PasrStatus::PASR_SUCCESS;
  EXPECT_TRUE(service->stateExit(static_cast<aidl_pasr::PasrSrc>(3), &status).isOk());
  EXPECT_EQ(status, aidl_pasr::PasrStatus::PASR_ERROR);
  aidl_pasr::PasrInfo info;
  info.ramSize = 9;
  info.minFree = 9;
  EXPECT_TRUE(service->getPasrInfo(&info).isOk());
  EXPECT_EQ(info, aidl_pasr::PasrInfo());
  int32_t count = 9, figure = 0;
  EXPECT_TRUE(service->getOnlineCount(&count).isOk());
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(service->getSegmentAllocatedMem(0, &figure).isOk());
  EXPECT_EQ(figure, -1);
  std::vector<int32_t> figures = {1, 2};
  EXPECT_TRUE(service->getSegmentAllocatedMemAll(&figures).isOk());
  EXPECT_TRUE(figures.empty());
  EXPECT_TRUE(take_lines(log).empty());
  reset_process_state();
}
