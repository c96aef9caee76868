// stateEnterLease and release from pasr-client's sessions: the lease is held
// until release or the session's end, and a service without leases (HIDL,
// or AIDL version 1) is named as such.

#include "client.h"
#include "method_commands.h"
#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"

#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <pasrmanager/AidlPasrManager.h>

#include <sstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
using Lines = std::vector<std::string>;
using ndk::ScopedAStatus;

namespace {

class LeaseClient : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    pasr_host::reset_binder_service_manager();
    service = ndk::SharedRefBase::make<impl::AidlPasrManager>(android::sp<impl::PasrManager>());
  }
  void TearDown() override {
    pasr_host::reset_binder_service_manager();
    service.reset();
    EngineTest::TearDown();
  }

  void publish(const std::shared_ptr<aidl_pasr::IPasrManager>& published) {
    const std::string name = pasr_client::aidl_instance_name();
    pasr_host::declare_vintf_instance(name);
    ASSERT_EQ(AServiceManager_addService(published->asBinder().get(), name.c_str()), EX_NONE);
  }

  // The state lines of the log.
  Lines state_lines() { return matching(lines(), "Source "); }

  std::shared_ptr<impl::AidlPasrManager> service;
};

// A version 1 service as a device serves it: the same methods, version 1,
// and no stateEnterLease (the transaction is unknown to it).
class Version1 : public ndk::BnCInterface<aidl_pasr::IPasrManager> {
 public:
  using Src = aidl_pasr::PasrSrc;
  using Pri = aidl_pasr::PasrPriority;
  using Status = aidl_pasr::PasrStatus;
  explicit Version1(std::shared_ptr<impl::AidlPasrManager> served) : s_(std::move(served)) {}
  ScopedAStatus attemptOffline(Src a, Pri b, Status* r) override { return s_->attemptOffline(a, b, r); }
  ScopedAStatus attemptOnline(Src a, Pri b, Status* r) override { return s_->attemptOnline(a, b, r); }
  ScopedAStatus attemptOfflineAll(Src a, Pri b, Status* r) override { return s_->attemptOfflineAll(a, b, r); }
  ScopedAStatus attemptOnlineAll(Src a, Pri b, Status* r) override { return s_->attemptOnlineAll(a, b, r); }
  ScopedAStatus getPasrInfo(aidl_pasr::PasrInfo* r) override { return s_->getPasrInfo(r); }
  ScopedAStatus getOnlineCount(int32_t* r) override { return s_->getOnlineCount(r); }
  ScopedAStatus getOfflineCount(int32_t* r) override { return s_->getOfflineCount(r); }
  ScopedAStatus stateEnter(Src a, Pri b, aidl_pasr::PasrState c, Status* r) override {
    return s_->stateEnter(a, b, c, r);
  }
  ScopedAStatus stateExit(Src a, Status* r) override { return s_->stateExit(a, r); }
  ScopedAStatus getSegmentAllocatedMem(int32_t a, int32_t* r) override { return s_->getSegmentAllocatedMem(a, r); }
  ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>* r) override {
    return s_->getSegmentAllocatedMemAll(r);
  }
  ScopedAStatus stateEnterLease(Src, Pri, aidl_pasr::PasrState,
                                std::shared_ptr<aidl_pasr::IPasrStateLease>*) override {
    return ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }
  ScopedAStatus getInterfaceVersion(int32_t* r) override {
    *r = 1;
    return ScopedAStatus::ok();
  }
  ScopedAStatus getInterfaceHash(std::string* r) override {
    *r = "c6808c65d7797c5c2c02cb469566475e80827370";
    return ScopedAStatus::ok();
  }

 protected:
  ndk::SpAIBinder createBinder() override {
    return ndk::internal::new_local_binder(ref<ndk::ICInterface>(), descriptor);
  }

 private:
  std::shared_ptr<impl::AidlPasrManager> s_;
};

}  // namespace

TEST_F(LeaseClient, TheSessionHoldsItsLeasesUntilReleaseOrItsEnd) {
  publish(service);
  auto client = std::make_unique<pasr_client::Client>(pasrctl::Options{}, pasr_client::Interface::kAidl);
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
  EXPECT_EQ(err.str(), "");
  const Lines entered{"D Source PSI Service entered Critical state for Online mode",
                      "D Source PSI Service exited Critical state for Online mode",
                      "D Source PSI Service entered Critical state for Online mode",
                      "E Source cannot be in multiple states",
                      "D Source POWER Service entered Low state for Offline mode"};
  EXPECT_EQ(state_lines(), entered);

  client.reset();  // the session ends: its leases go, in the order taken
  EXPECT_EQ(state_lines(), (Lines{"D Source PSI Service exited Critical state for Online mode",
                                  "D Source POWER Service exited Low state for Offline mode"}));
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<pasrctl::ServiceCalls> calls =
        c.hidl ? pasrctl::hidl_calls(*hidl) : pasrctl::aidl_calls(ndk::SharedRefBase::make<Version1>(service));
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(pasrctl::run_method_command(*calls, {"stateEnterLease", "0", "2", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_EQ(error, c.error);
    // Nothing to release, and the state methods still answer.
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"release"}, pasrctl::Options{}, out, &error));
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"stateEnter_1_1", "0", "2", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_TRUE(pasrctl::run_method_command(*calls, {"stateExit_1_1", "0"}, pasrctl::Options{}, out, &error));
    EXPECT_EQ(out.str(), "release = 0 released\nstateEnter_1_1 = 3 PASR_SUCCESS\nstateExit_1_1 = 3 PASR_SUCCESS\n");
  }
  EXPECT_EQ(state_lines(), (Lines{"D Source PSI Service entered Critical state for Online mode",
                                  "D Source PSI Service exited Critical state for Online mode",
                                  "D Source PSI Service entered Critical state for Online mode",
                                  "D Source PSI Service exited Critical state for Online mode"}));
}
