// stateEnterLease and release from pasr-client's sessions: the lease is held
// until release or the session's end, and a service without leases (HIDL,
// or AIDL version 1) is named as such.

#include "client.h"
#include "method_commands.h"
#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"
#include "tests/support/aidl_version1.h"

#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <pasrmanager/AidlPasrManager.h>

#include <sstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
using Lines = std::vector<std::string>;

namespace {

// Each test begins with nothing registered. The session test calls publish so that its client can
// find the service by name; the other test hands the service straight to the command layer.
class LeaseClient : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    pasr_host::reset_binder_service_manager();
    // The service gets a null HIDL object. Its state calls still reach impl::g_pasr_manager, whose
    // source_state the first test reads.
    service = ndk::SharedRefBase::make<impl::AidlPasrManager>(android::sp<impl::PasrManager>());
  }
  void TearDown() override {
    // The registration goes first, then the fixture's own reference, so that neither still holds
    // the service when EngineTest tears down.
    pasr_host::reset_binder_service_manager();
    service.reset();
    EngineTest::TearDown();
  }

  // Registers under the name the client itself computes, so both sides agree on it. A failed
  // ASSERT here returns from publish, not from the calling test.
  void publish(const std::shared_ptr<aidl_pasr::IPasrManager>& published) {
    const std::string name = pasr_client::aidl_instance_name();
    // Must come before addService, which refuses a VINTF binder under an undeclared instance with
    // EX_ILLEGAL_ARGUMENT.
    pasr_host::declare_vintf_instance(name);
    ASSERT_EQ(AServiceManager_addService(published->asBinder().get(), name.c_str()), EX_NONE);
  }

  // The state lines of the log.
  Lines state_lines() { return matching(lines(), "Source "); }

  std::shared_ptr<impl::AidlPasrManager> service;
};

}  // namespace

TEST_F(LeaseClient, TheSessionHoldsItsLeasesUntilReleaseOrItsEnd) {
  publish(service);
  // Held by pointer so that the test can end the session at a chosen moment, by client.reset()
  // below.
  auto client = std::make_unique<pasr_client::Client>(pasrctl::Options{}, pasr_client::Interface::kAidl);
  // While source 0 holds its Critical lease for Online, the offline request of source 1 is refused
  // with -10; after the release the same request gives 1. The second release finds nothing and
  // prints 0. Of the last three lines, "0 2 0" is the first lease again in numbers, "0 1 1" is
  // refused because source 0 is already in a state, and "1 1 1" succeeds for another source.
  std::istringstream in(
      "stateEnterLease PSI_SERVICE CRITICAL ONLINE\n"
      "attemptOffline_1_1 1 1\n"
      "release\n"
      "release\n"
      "attemptOffline_1_1 1 1\n"
      "stateEnterLease 0 2 0\n"
      "stateEnterLease 0 1 1\n"
      "stateEnterLease 1 1 1\n");
  std::ostringstream out, err;
  EXPECT_EQ(client->run_session(in, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "stateEnterLease = 3 PASR_SUCCESS\n"
            "attemptOffline_1_1 = -10 PASR_ERROR\n"
            "release = 1 released\n"
            "release = 0 released\n"
            "attemptOffline_1_1 = 1 PASR_OFFLINED\n"
            "stateEnterLease = 3 PASR_SUCCESS\n"
            "stateEnterLease = -10 PASR_ERROR\n"
            "stateEnterLease = 3 PASR_SUCCESS\n");
  // A refusal by the service is a result on out, not an error: err stays empty and the session
  // returns 0.
  EXPECT_EQ(err.str(), "");
  // The empty second release logs no second exit, and the refused lease logs its E line without an
  // "entered" line.
  const Lines entered{"D Source PSI Service entered Critical state for Online mode",
                      "D Source PSI Service exited Critical state for Online mode",
                      "D Source PSI Service entered Critical state for Online mode",
                      "E Source cannot be in multiple states",
                      "D Source POWER Service entered Low state for Offline mode"};
  // Reading the lines uses them up: the next call, after the session's end, sees the two exits
  // alone.
  EXPECT_EQ(state_lines(), entered);

  client.reset();  // the session ends: its leases go, in the order taken
  // Three leases were asked for after the last release but one was refused, so two exits follow,
  // one for each source.
  EXPECT_EQ(state_lines(), (Lines{"D Source PSI Service exited Critical state for Online mode",
                                  "D Source POWER Service exited Low state for Offline mode"}));
  // Source 0 last entered with priority 2; the exit must put the stored value back to 0, not just
  // log a line.
  EXPECT_EQ(impl::g_pasr_manager->source_state[0].priority, 0u);
}

TEST_F(LeaseClient, AServiceWithoutLeasesIsNamed) {
  struct Case {
    const char* name;
    bool hidl;
    const char* error;
  };
  const Case cases[] = {
      {"HIDL", true,
       "stateEnterLease: leases need the stable AIDL service at version 2 or later; this is the HIDL interface"},
      {"AIDL version 1", false,
       "stateEnterLease: leases need the stable AIDL service at version 2 or later; this service is at version 1"},
  };
  const android::sp<impl::PasrManager> hidl = new impl::PasrManager();  // a second start-up, on the same tree
  // No client or service manager takes part here: the calls objects are built directly on the HIDL
  // object or on Version1, which wraps the fixture's service.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<pasrctl::ServiceCalls> calls =
        c.hidl ? pasrctl::hidl_calls(*hidl) : pasrctl::aidl_calls(ndk::SharedRefBase::make<Version1>(service));
    // Fresh for each case, so the text compared below also shows that the refused lease printed
    // nothing.
    std::ostringstream out;
    std::string error;
    // Here the command itself fails, with a false return and a message, unlike a refusal by the
    // service, which prints a status and succeeds.
    EXPECT_FALSE(pasrctl::run_method_command(*calls, {"stateEnterLease", "0", "2", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_EQ(error, c.error);
    // Nothing to release, and the state methods still answer.
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"release"}, pasrctl::Options{}, out, &error));
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"stateEnter_1_1", "0", "2", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"stateExit_1_1", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_EQ(out.str(), "release = 0 released\nstateEnter_1_1 = 3 PASR_SUCCESS\nstateExit_1_1 = 3 PASR_SUCCESS\n");
  }
  // One enter and exit pair from each of the two cases; the refused leases never reached the state
  // log.
  EXPECT_EQ(state_lines(), (Lines{"D Source PSI Service entered Critical state for Online mode",
                                  "D Source PSI Service exited Critical state for Online mode",
                                  "D Source PSI Service entered Critical state for Online mode",
                                  "D Source PSI Service exited Critical state for Online mode"}));
}
