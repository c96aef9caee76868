// Callers that send whatever a 32-bit value can hold: every method answers,
// reads and writes nothing outside the tables, and refuses in its own words.

#include "service/PasrManager.h"

#include "hotplug/segment_ops.h"
#include "segments/segment_table.h"
#include "sources/source_states.h"
#include "state/manager_state.h"
#include "state/name_tables.h"
#include "tests/fixtures/engine_test.h"

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

// The small values straddle the limits checked below: sources end before 4, modes before 2, and
// stateEnter takes priorities 1 and 2. The large ones lie at both ends of the range that turns
// negative when read as signed.
const uint32_t kEdges[] = {0u, 1u, 2u, 3u, 4u, 5u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};

class HostileCallers : public EngineTest {
 protected:
  // Reading the lines after construction discards the start-up messages, so what a test reads next
  // comes from its own calls.
  android::sp<impl::PasrManager> make() {
    android::sp<impl::PasrManager> service = new impl::PasrManager();
    lines();
    return service;
  }
  // The state methods print a refused value as signed: 0xffffffff appears as -1 and 0x80000000 as
  // -2147483648.
  std::string signed_text(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }
};

}  // namespace

// Runs all 1000 combinations of the ten edge values. The service must name only the first bad
// value, looking at source, then mode, then priority.
TEST_F(HostileCallers, StateMethodsRefuseOutOfRangeValuesInOrder) {
  android::sp<impl::PasrManager> service = make();
  for (uint32_t src : kEdges) {
    for (uint32_t pri : kEdges) {
      for (uint32_t mode : kEdges) {
        const PasrStatus status = service->stateEnter_1_1(src, pri, mode);
        Lines expected;
        // The branches follow the service's order of checks. For source 4, mode 2 and priority 3
        // all are bad, yet the one line expected is about the source.
        if (src >= 4) {
          expected = {"E Invalid source with id: " + signed_text(src)};
        } else if (mode >= 2) {
          expected = {"E Invalid mode: " + signed_text(mode)};
        } else if (pri != 1 && pri != 2) {
          expected = {"E Invalid priority: " + signed_text(pri)};
        } else {
          // Sixteen combinations are valid: 4 sources, 2 priorities and 2 modes. Each state is
          // left at once, because a source already in a state is refused another and the next
          // valid combination would fail.
          ASSERT_EQ(status, PasrStatus::PASR_SUCCESS);
          lines();
          ASSERT_EQ(service->stateExit_1_1(src), PasrStatus::PASR_SUCCESS);
          lines();
          continue;
        }
        ASSERT_EQ(status, PasrStatus::PASR_ERROR);
        ASSERT_EQ(lines(), expected) << src << " " << pri << " " << mode;
      }
    }
    if (src >= 4) {
      EXPECT_EQ(service->stateExit_1_1(src), PasrStatus::PASR_ERROR);
      EXPECT_EQ(lines(), Lines{"E Invalid source with id: " + signed_text(src)});
    }
  }
  // Priority 0 marks a source that is in no state. Finding it everywhere shows that no refused
  // call left anything behind and that every accepted one was undone.
  for (uint32_t s = 0; s < impl::kNumSources; ++s) {
    EXPECT_EQ(impl::g_pasr_manager->source_state[s].priority, 0u);
  }
}

TEST_F(HostileCallers, AttemptsNameUnknownValuesAndStayInTheTable) {
  android::sp<impl::PasrManager> service = make();
  for (uint32_t src : kEdges) {
    // Priority 0 has a name of its own, "None", while 4 and above must be reported as "Unknown"
    // and not looked up past the end of the name table.
    for (uint32_t pri : {0u, 4u, 0x80000000u, 0xffffffffu}) {
      EXPECT_EQ(service->attemptOffline_1_1(src, pri), PasrStatus::PASR_ERROR);
      const Lines got = lines();
      const std::string source = src < 4 ? impl::source_names[src] : "Unknown";
      const std::string priority = pri == 0 ? "None" : "Unknown";
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.front(), "D Received attemptOffline from '" + source + " pri " + priority);
      // The last line concerns segment 0, so the search ends inside the table even when no segment
      // suits the priority.
      EXPECT_EQ(got.back(), "D Segment 0 not suitable for Offline with priority " + priority);
    }
  }
  // The All form answers PASR_OFFLINED even though no segment moved, as the count of 0 below
  // shows. Its status alone does not tell whether anything went offline.
  EXPECT_EQ(service->attemptOfflineAll_1_1(0xffffffffu, 0xffffffffu), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(lines().front(), "D Received attemptOfflineAll from 'Unknown' pri: Unknown");
  EXPECT_EQ(service->getOfflineCount(), 0u);
  // All three segments are still online here. The single attempt answers an error, while the All
  // form answers PASR_ONLINED with nothing left to do.
  EXPECT_EQ(service->attemptOnline_1_1(0x80000000u, 0xffffffffu), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->attemptOnlineAll_1_1(4, 4), PasrStatus::PASR_ONLINED);
  const Lines got = lines();
  EXPECT_EQ(got.front(), "D Received attemptOnline from 'Unknown' pri: Unknown");
  EXPECT_EQ(matching(got, "Received attemptOnlineAll"),
            Lines{"D Received attemptOnlineAll from 'Unknown' pri: Unknown"});
}

TEST_F(HostileCallers, SegmentNumbersPastTheTable) {
  android::sp<impl::PasrManager> service = make();
  // The table holds segments 0 to 2, so 3 is the first number past it. This message prints the
  // number unsigned, unlike those of the state methods.
  for (uint32_t segment : {3u, 4u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(service->getSegmentAllocatedMem(segment), -1);
    EXPECT_EQ(lines(), Lines{"E Segment number " + std::to_string(segment) + " provided invalid!"});
  }
}

TEST_F(HostileCallers, Version10EnumsCarryingAnyValue) {
  android::sp<impl::PasrManager> service = make();
  using impl::PasrPriority;
  using impl::PasrSrc;
  using impl::PasrState;
  for (uint32_t src : kEdges) {
    // The priority 7 is bad too, but the mode is checked first, so the expected line names the
    // mode. Sources 2 and above stop earlier, at version 1.0's own check.
    const PasrStatus status = service->stateEnter(static_cast<PasrSrc>(src), static_cast<PasrPriority>(7),
                                                  static_cast<PasrState>(0xffffffffu));
    EXPECT_EQ(status, PasrStatus::PASR_ERROR);
    EXPECT_EQ(lines(), Lines{src >= 2 ? "E Invalid source: " + signed_text(src) : "E Invalid mode: -1"});
  }
}

TEST_F(HostileCallers, BeforeAndAfterAFailedStartUp) {
  // Before: no service was ever made.
  impl::free_pasrmanager(impl::g_pasr_manager);
  // The engine functions find the manager through this pointer, so it must not be left pointing at
  // the freed record.
  impl::g_pasr_manager = nullptr;
  for (uint32_t v : kEdges) {
    // No line is logged even for a source such as 4, so the missing manager is noticed before any
    // argument is checked.
    EXPECT_EQ(impl::__attemptOffline(v, v), PasrStatus::PASR_ERROR);
    EXPECT_EQ(impl::__stateEnter(v, v, v), PasrStatus::PASR_ERROR);
    EXPECT_EQ(impl::__stateExit(v), PasrStatus::PASR_ERROR);
  }
  EXPECT_TRUE(lines().empty());

  tree.block_size(4096);  // start-up fails
  android::sp<impl::PasrManager> service = make();
  ASSERT_EQ(impl::g_pasr_manager, nullptr);
  for (uint32_t v : kEdges) {
    EXPECT_EQ(service->attemptOffline_1_1(v, v), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOnlineAll_1_1(v, v), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateEnter_1_1(v, v, v), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateExit_1_1(v), PasrStatus::PASR_ERROR);
    // The same -1 as for a segment past the table, but without the line that refusal logs.
    EXPECT_EQ(service->getSegmentAllocatedMem(v), -1);
  }
  EXPECT_TRUE(lines().empty());
}
