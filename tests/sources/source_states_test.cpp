/*
 * Checks that a source can hold one state, a priority with a mode, in the manager's source_state
 * table, and that a standing state vetoes weaker offline and online attempts. The tests call the
 * engine functions directly, then compare the returned status, the logged lines and the stored
 * entry. Priority 0 marks a free entry, which __stateEnter fills and __stateExit frees again.
 * start() has to come before entry(), which reads through the manager.
 */
#include "sources/source_states.h"

#include "hotplug/segment_ops.h"
#include "tests/fixtures/engine_test.h"

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrStatus;
using Lines = std::vector<std::string>;

namespace {

class SourceStates : public EngineTest {
 protected:
  impl::source_state_entry entry(uint32_t src) { return impl::g_pasr_manager->source_state[src]; }
};

}  // namespace

TEST_F(SourceStates, NoManagerRefusesWithoutALine) {
  // These arguments would pass validation, so the refusal comes from the absent manager.
  EXPECT_EQ(impl::__stateEnter(0, 1, 0), PasrStatus::PASR_ERROR);
  EXPECT_EQ(impl::__stateExit(0), PasrStatus::PASR_ERROR);
  EXPECT_TRUE(lines().empty());
}

TEST_F(SourceStates, EnterValidatesInOrder) {
  start();
  struct Case {
    uint32_t src, pri, mode;
    const char* line;
  };
  // Source is checked before mode, and mode before priority: 5, 9, 7 is wrong in all three yet
  // reports the source alone. Values are logged as signed, so 4294967295 shows as -1.
  const Case cases[] = {
      {5, 9, 7, "E Invalid source with id: 5"},
      {4294967295u, 1, 0, "E Invalid source with id: -1"},
      {0, 9, 7, "E Invalid mode: 7"},
      {0, 1, 2, "E Invalid mode: 2"},
      {0, 0, 0, "E Invalid priority: 0"},
      {0, 3, 1, "E Invalid priority: 3"},
      {0, 2147483648u, 1, "E Invalid priority: -2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(impl::__stateEnter(c.src, c.pri, c.mode), PasrStatus::PASR_ERROR);
    // lines() must hand over just what was logged since its last call, or earlier cases would show
    // up here.
    EXPECT_EQ(lines(), Lines{c.line});
  }
  for (uint32_t src = 0; src < impl::kNumSources; ++src) EXPECT_EQ(entry(src).priority, 0u);
}

TEST_F(SourceStates, EnterAndLeave) {
  start();
  EXPECT_EQ(impl::__stateEnter(1, 2, 0), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(lines(), Lines{"D Source POWER Service entered Critical state for Online mode"});
  EXPECT_EQ(entry(1).priority, 2u);
  EXPECT_EQ(entry(1).mode, 0u);

  EXPECT_EQ(impl::__stateEnter(1, 2, 0), PasrStatus::PASR_ERROR);  // the same state again
  EXPECT_EQ(impl::__stateEnter(1, 1, 1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{"E Source cannot be in multiple states", "E Source cannot be in multiple states"}));
  EXPECT_EQ(entry(1).priority, 2u);
  EXPECT_EQ(entry(1).mode, 0u);

  EXPECT_EQ(impl::__stateExit(1), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(lines(), Lines{"D Source POWER Service exited Critical state for Online mode"});
  EXPECT_EQ(entry(1).priority, 0u);
  // A free entry has mode 2, as 0 already means Online mode.
  EXPECT_EQ(entry(1).mode, 2u);

  EXPECT_EQ(impl::__stateExit(1), PasrStatus::PASR_ERROR);
  EXPECT_EQ(impl::__stateExit(0), PasrStatus::PASR_ERROR);
  // The id check comes first, so 7 gets a different line from the idle sources 1 and 0.
  EXPECT_EQ(impl::__stateExit(7), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), (Lines{"E Source not entered in any state", "E Source not entered in any state",
                            "E Invalid source with id: 7"}));

  EXPECT_EQ(impl::__stateEnter(3, 1, 1), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(impl::__stateEnter(3, 2, 0), PasrStatus::PASR_ERROR);  // a Low state holds the entry too
  EXPECT_EQ(entry(3).priority, 1u);
  EXPECT_EQ(entry(3).mode, 1u);
  EXPECT_EQ(impl::__stateExit(3), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(lines(), (Lines{"D Source PASR HAL entered Low state for Offline mode",
                            "E Source cannot be in multiple states",
                            "D Source PASR HAL exited Low state for Offline mode"}));
}

TEST_F(SourceStates, StandingStatesVetoTheEngines) {
  tree.blocks(12, 4, "Movable", "offline\n");
  start();
  ASSERT_EQ(impl::__stateEnter(0, 2, 0), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(impl::__attemptOffline(0, 1), PasrStatus::PASR_ERROR);  // its own request too
  // A request as strong as the standing priority passes: 2 against 2 goes through, 1 does not.
  EXPECT_EQ(impl::__attemptOffline(0, 2), PasrStatus::PASR_OFFLINED);
  ASSERT_EQ(impl::__stateExit(0), PasrStatus::PASR_SUCCESS);

  ASSERT_EQ(impl::__stateEnter(1, 2, 1), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(impl::__attemptOnline(0, 1), PasrStatus::PASR_ERROR);
  // Attempts accept priority 3, which __stateEnter refuses.
  EXPECT_EQ(impl::__attemptOnline(0, 3), PasrStatus::PASR_ONLINED);
  // Goes through at priority 1, although the same standing state has just refused __attemptOnline
  // at that priority.
  EXPECT_EQ(impl::__attemptOnlineAll(0, 1), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(impl::g_pasr_manager->ddr_segments[2].state, 0);
}
