// A state entered by lease, on the small phone: it ends once, with its
// holder or its release(), and never ends a state that is not its own.
// The holder keeps the lease as another process would, through its binder
// alone (BpPasrStateLease), so that dropping it is what a holder's death
// looks like to the service.

#include <pasrmanager/AidlPasrManager.h>

#include "segments/segment_table.h"
#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"

#include <aidl/vendor/xol/memory/pasrmanager/BpPasrStateLease.h>

#include <atomic>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
using aidl_pasr::PasrPriority;
using aidl_pasr::PasrSrc;
using aidl_pasr::PasrState;
using aidl_pasr::PasrStatus;
using Lease = std::shared_ptr<aidl_pasr::IPasrStateLease>;
using Lines = std::vector<std::string>;

namespace {

const char kEnteredPsi[] = "D Source PSI Service entered Critical state for Online mode";
const char kExitedPsi[] = "D Source PSI Service exited Critical state for Online mode";
const char kVeto[] = "D Cannot honor offline since PSI Service entered critical online state";

class StateLease : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    service = ndk::SharedRefBase::make<impl::AidlPasrManager>(android::sp<impl::PasrManager>());
  }

  // A lease as a remote holder keeps it: only its binder, the service's own
  // reference to the object gone.
  Lease lease(PasrSrc src, PasrPriority pri, PasrState mode) {
    Lease made;
    EXPECT_TRUE(service->stateEnterLease(src, pri, mode, &made).isOk());
    if (made == nullptr) return nullptr;
    return ndk::SharedRefBase::make<aidl_pasr::BpPasrStateLease>(made->asBinder());
  }

  PasrStatus enter(PasrSrc src, PasrPriority pri, PasrState mode) {
    PasrStatus status;
    EXPECT_TRUE(service->stateEnter(src, pri, mode, &status).isOk());
    return status;
  }

  PasrStatus exit(PasrSrc src) {
    PasrStatus status;
    EXPECT_TRUE(service->stateExit(src, &status).isOk());
    return status;
  }

  PasrStatus offline(PasrSrc src) {
    PasrStatus status;
    EXPECT_TRUE(service->attemptOffline(src, PasrPriority::LOW, &status).isOk());
    return status;
  }

  static void drop_manager() {
    impl::free_pasrmanager(impl::g_pasr_manager);
    impl::g_pasr_manager = nullptr;
  }

  static uint32_t priority(PasrSrc src) {
    return impl::g_pasr_manager->source_state[static_cast<uint32_t>(src)].priority;
  }

  std::shared_ptr<impl::AidlPasrManager> service;
};

}  // namespace

TEST_F(StateLease, TheHoldersDeathExitsTheStateOnceAndLiftsItsVeto) {
  Lease held = lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(lines(), Lines{kEnteredPsi});
  EXPECT_EQ(offline(PasrSrc::POWER_SERVICE), PasrStatus::PASR_ERROR);
  EXPECT_EQ(matching(lines(), "Cannot honor"), Lines{kVeto});

  held.reset();  // no release(): the holder is gone
  EXPECT_EQ(lines(), Lines{kExitedPsi});
  EXPECT_EQ(priority(PasrSrc::PSI_SERVICE), 0u);
  EXPECT_EQ(offline(PasrSrc::POWER_SERVICE), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(matching(lines(), "Cannot honor"), Lines{});
}

TEST_F(StateLease, ReleaseExitsOnceAndTheDeathAfterItNothing) {
  Lease held = lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
  ASSERT_NE(held, nullptr);
  lines();
  EXPECT_TRUE(held->release().isOk());
  EXPECT_EQ(lines(), Lines{kExitedPsi});
  EXPECT_TRUE(held->release().isOk());
  held.reset();
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(priority(PasrSrc::PSI_SERVICE), 0u);
}

// Once its state has ended otherwise, a lease holds nothing: whatever the
// source entered since, by stateEnter or by another lease, stays.
TEST_F(StateLease, ASupersededLeaseLeavesTheNewerStateAlone) {
  struct Case {
    const char* name;
    bool by_lease;  // the newer state entered by a second lease, else by stateEnter
    bool by_death;  // the old lease ends by its holder's death, else by release()
  };
  const Case cases[] = {
      {"stateEnter, then release", false, false},
      {"stateEnter, then death", false, true},
      {"second lease, then release", true, false},
      {"second lease, then death", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lease old = lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
    ASSERT_NE(old, nullptr);
    // While the lease holds, the source is in a state like any other.
    EXPECT_EQ(enter(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::OFFLINE), PasrStatus::PASR_ERROR);
    EXPECT_EQ(exit(PasrSrc::PSI_SERVICE), PasrStatus::PASR_SUCCESS);
    Lease newer;
    if (c.by_lease) {
      newer = lease(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::OFFLINE);
      ASSERT_NE(newer, nullptr);
    } else {
      ASSERT_EQ(enter(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::OFFLINE), PasrStatus::PASR_SUCCESS);
    }
    EXPECT_EQ(lines(), (Lines{kEnteredPsi, "E Source cannot be in multiple states", kExitedPsi,
                              "D Source PSI Service entered Low state for Offline mode"}));

    if (c.by_death) {
      old.reset();
    } else {
      EXPECT_TRUE(old->release().isOk());
    }
    EXPECT_EQ(lines(), Lines{});
    EXPECT_EQ(priority(PasrSrc::PSI_SERVICE), 1u);

    const Lines exited{"D Source PSI Service exited Low state for Offline mode"};
    if (c.by_lease) {
      newer.reset();  // the newer lease still ends its own
    } else {
      EXPECT_EQ(exit(PasrSrc::PSI_SERVICE), PasrStatus::PASR_SUCCESS);
    }
    EXPECT_EQ(lines(), exited);
    old.reset();
  }
}

// The same refusals and lines as stateEnter, and no lease.
TEST_F(StateLease, ARefusedEnterGivesNoLease) {
  struct Case {
    int32_t src, pri, mode;
    const char* line;
  };
  const Case cases[] = {
      {4, 2, 0, "E Invalid source with id: 4"},
      {0, 2, 2, "E Invalid mode: 2"},
      {0, 3, 0, "E Invalid priority: 3"},
  };
  for (const Case& c : cases) {
    Lease made = lease(static_cast<PasrSrc>(c.src), static_cast<PasrPriority>(c.pri), static_cast<PasrState>(c.mode));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(lines(), Lines{c.line});
  }
  ASSERT_EQ(enter(PasrSrc::POWER_SERVICE, PasrPriority::LOW, PasrState::ONLINE), PasrStatus::PASR_SUCCESS);
  lines();
  EXPECT_EQ(lease(PasrSrc::POWER_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE), nullptr);
  EXPECT_EQ(lines(), Lines{"E Source cannot be in multiple states"});
  EXPECT_EQ(priority(PasrSrc::POWER_SERVICE), 1u);  // a refused lease ends nothing

  drop_manager();
  EXPECT_EQ(lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE), nullptr);
  EXPECT_EQ(lines(), Lines{});
}

// A lease whose manager was torn down and started again holds nothing in
// the new manager, even where the new manager's source entered the same.
TEST_F(StateLease, ALeaseOutlivesNoManager) {
  Lease old = lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
  ASSERT_NE(old, nullptr);
  drop_manager();
  start();
  ASSERT_EQ(enter(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE), PasrStatus::PASR_SUCCESS);
  lines();
  old.reset();
  EXPECT_EQ(lines(), Lines{});
  EXPECT_EQ(priority(PasrSrc::PSI_SERVICE), 2u);
}

// A caller in the service's own process may hand stateEnterLease the lease
// it holds: that one ends as it is replaced, outside the request lock.
TEST_F(StateLease, ALeaseReplacedInTheResultEndsAsItIsDropped) {
  Lease held;
  ASSERT_TRUE(service->stateEnterLease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE, &held).isOk());
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(service->stateEnterLease(PasrSrc::POWER_SERVICE, PasrPriority::LOW, PasrState::OFFLINE, &held).isOk());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(lines(), (Lines{kEnteredPsi, "D Source POWER Service entered Low state for Offline mode", kExitedPsi}));
  held.reset();
  EXPECT_EQ(lines(), Lines{"D Source POWER Service exited Low state for Offline mode"});
}

// What version 1 has is untouched: a state entered with stateEnter outlives
// its caller, and another source's lease ending does not end it.
TEST_F(StateLease, Version1StatesAreNotTiedToTheCaller) {
  ASSERT_EQ(enter(PasrSrc::POWER_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE), PasrStatus::PASR_SUCCESS);
  service.reset();  // the caller is gone
  service = ndk::SharedRefBase::make<impl::AidlPasrManager>(android::sp<impl::PasrManager>());
  Lease held = lease(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::ONLINE);
  ASSERT_NE(held, nullptr);
  held.reset();
  EXPECT_EQ(lines(), (Lines{"D Source POWER Service entered Critical state for Online mode",
                            "D Source PSI Service entered Low state for Online mode",
                            "D Source PSI Service exited Low state for Online mode"}));
  EXPECT_EQ(priority(PasrSrc::POWER_SERVICE), 2u);
  int32_t version = 0;
  EXPECT_TRUE(service->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 2);
}

// Leases of a source taken and dropped while another caller enters and
// leaves the same source's state: every state entered is left exactly once,
// by whoever held it, and the table ends empty (the TSan build sees every
// access).
TEST_F(StateLease, LeasesAndStateCallsOfOneSourceInParallel) {
  std::atomic<bool> done{false};
  int held_count = 0;
  std::thread leaser([&] {
    for (int i = 0; held_count < 100 && i < 1000000; ++i) {
      Lease held = lease(PasrSrc::PSI_SERVICE, PasrPriority::CRITICAL, PasrState::ONLINE);
      if (held == nullptr) continue;
      if (++held_count % 2 == 0) held->release();
    }
    done = true;
  });
  while (!done) {
    enter(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::OFFLINE);
    exit(PasrSrc::PSI_SERVICE);
  }
  leaser.join();
  EXPECT_EQ(held_count, 100);
  exit(PasrSrc::PSI_SERVICE);
  const Lines all = lines();
  EXPECT_EQ(matching(all, "Source PSI Service entered Critical").size(), 100u);
  EXPECT_EQ(matching(all, "Source PSI Service entered").size(), matching(all, "Source PSI Service exited").size());
  EXPECT_EQ(priority(PasrSrc::PSI_SERVICE), 0u);
}
