// The libbinder_ndk stand-ins fail as a device does: statuses keep their
// kind, one binder per living object, an object held through its binder
// ends with the last reference, no death link to a local binder, and the
// service manager takes a VINTF binder only under an instance the manifest
// declares.

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrManager.h>
#include <aidl/vendor/xol/memory/pasrmanager/BnPasrStateLease.h>
#include <aidl/vendor/xol/memory/pasrmanager/BpPasrStateLease.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <host/binder_service_manager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

namespace {

namespace aidl_pasr = aidl::vendor::xol::memory::pasrmanager;
using ndk::ScopedAStatus;
using ndk::SpAIBinder;

const char kName[] = "vendor.xol.memory.pasrmanager.IPasrManager/default";

// A service whose methods all answer the transport's "not implemented".
class Unimplemented : public aidl_pasr::BnPasrManager {
 public:
  ~Unimplemented() override { ++destroyed; }
  static int destroyed;
  ScopedAStatus no() { return ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION); }
  ScopedAStatus attemptOffline(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrStatus*) override {
    return no();
  }
  ScopedAStatus attemptOnline(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrStatus*) override {
    return no();
  }
  ScopedAStatus attemptOfflineAll(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrStatus*) override {
    return no();
  }
  ScopedAStatus attemptOnlineAll(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrStatus*) override {
    return no();
  }
  ScopedAStatus getPasrInfo(aidl_pasr::PasrInfo*) override { return no(); }
  ScopedAStatus getOnlineCount(int32_t*) override { return no(); }
  ScopedAStatus getOfflineCount(int32_t*) override { return no(); }
  ScopedAStatus stateEnter(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrState,
                           aidl_pasr::PasrStatus*) override {
    return no();
  }
  ScopedAStatus stateExit(aidl_pasr::PasrSrc, aidl_pasr::PasrStatus*) override { return no(); }
  ScopedAStatus getSegmentAllocatedMem(int32_t, int32_t*) override { return no(); }
  ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>*) override { return no(); }
  ScopedAStatus stateEnterLease(aidl_pasr::PasrSrc, aidl_pasr::PasrPriority, aidl_pasr::PasrState,
                                std::shared_ptr<aidl_pasr::IPasrStateLease>*) override {
    return no();
  }
};
int Unimplemented::destroyed = 0;

class ServiceManagerTest : public testing::Test {
 protected:
  void SetUp() override { pasr_host::reset_binder_service_manager(); }
  void TearDown() override { pasr_host::reset_binder_service_manager(); }
};

}  // namespace

TEST(Status, KeepsItsKind) {
  EXPECT_TRUE(ScopedAStatus::ok().isOk());
  EXPECT_FALSE(ScopedAStatus().isOk());  // no status at all is no success

  const ScopedAStatus transport = ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT);
  EXPECT_FALSE(transport.isOk());
  EXPECT_EQ(transport.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(transport.getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(ScopedAStatus::fromStatus(STATUS_OK).getExceptionCode(), EX_NONE);

  const ScopedAStatus specific = ScopedAStatus::fromServiceSpecificErrorWithMessage(7, "busy");
  EXPECT_EQ(specific.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(specific.getServiceSpecificError(), 7);
  EXPECT_EQ(specific.getStatus(), STATUS_OK);
  EXPECT_EQ(specific.getDescription(), "Status(-8, EX_SERVICE_SPECIFIC) error 7: 'busy'");

  ScopedAStatus moved = ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  ScopedAStatus target = std::move(moved);
  EXPECT_EQ(target.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(target.getServiceSpecificError(), 0);
}

TEST(Binder, OneBinderWhileAnyReferenceLivesAndTheBinderKeepsTheObject) {
  Unimplemented::destroyed = 0;
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  SpAIBinder first = object->asBinder();
  SpAIBinder second = object->asBinder();
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(first, second);
  EXPECT_FALSE(object->isRemote());

  // The binder alone keeps the object, which fromBinder finds again.
  std::weak_ptr<Unimplemented> watch = object;
  object.reset();
  EXPECT_EQ(Unimplemented::destroyed, 0);
  std::shared_ptr<aidl_pasr::IPasrManager> found = aidl_pasr::IPasrManager::fromBinder(first);
  ASSERT_NE(found, nullptr);
  int32_t version = 0;
  std::string hash;
  EXPECT_TRUE(found->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(found->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, aidl_pasr::IPasrManager::hash);
  found.reset();

  second = SpAIBinder();
  first = SpAIBinder();
  EXPECT_EQ(Unimplemented::destroyed, 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(aidl_pasr::IPasrManager::fromBinder(SpAIBinder()), nullptr);
}

TEST(Binder, ANewBinderOnceTheLastOneIsGone) {
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  object->asBinder();  // made and dropped at once: the object must forget it
  SpAIBinder again = object->asBinder();
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(aidl_pasr::IPasrManager::fromBinder(again), object);
}

// A lease that counts its releases and, when destroyed, takes a binder of
// another object, as the service's lease takes its locks: the stand-ins
// must destroy it outside their own lock.
class CountedLease : public aidl_pasr::BnPasrStateLease {
 public:
  explicit CountedLease(std::shared_ptr<Unimplemented> other) : other_(std::move(other)) {}
  ~CountedLease() override {
    other_->asBinder();
    ++destroyed;
  }
  ScopedAStatus release() override {
    ++released;
    return ScopedAStatus::ok();
  }
  static int destroyed;
  static int released;

 private:
  std::shared_ptr<Unimplemented> other_;
};
int CountedLease::destroyed = 0;
int CountedLease::released = 0;

// As another process holds a lease: through its binder alone. The holder's
// last reference going is what a server sees of the holder's death.
TEST(Binder, AnObjectHeldThroughItsBinderEndsWithTheHoldersLastReference) {
  CountedLease::destroyed = CountedLease::released = 0;
  std::shared_ptr<aidl_pasr::IPasrStateLease> holder;
  {
    std::shared_ptr<CountedLease> lease =
        ndk::SharedRefBase::make<CountedLease>(ndk::SharedRefBase::make<Unimplemented>());
    holder = ndk::SharedRefBase::make<aidl_pasr::BpPasrStateLease>(lease->asBinder());
  }  // the server keeps nothing
  EXPECT_EQ(CountedLease::destroyed, 0);
  EXPECT_FALSE(holder->isRemote());
  int32_t version = 0;
  EXPECT_TRUE(holder->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 2);
  std::shared_ptr<aidl_pasr::IPasrStateLease> copy = holder;
  holder.reset();
  EXPECT_EQ(CountedLease::destroyed, 0);
  EXPECT_TRUE(copy->release().isOk());
  EXPECT_EQ(CountedLease::released, 1);
  copy.reset();
  EXPECT_EQ(CountedLease::destroyed, 1);
  EXPECT_EQ(CountedLease::released, 1);  // the death is no release()

  // A binder of another interface carries no lease.
  std::shared_ptr<Unimplemented> manager = ndk::SharedRefBase::make<Unimplemented>();
  EXPECT_EQ(aidl_pasr::IPasrStateLease::fromBinder(manager->asBinder()), nullptr);
}

struct Notified {
  static void died(void* cookie) { ++static_cast<Notified*>(cookie)->deaths; }
  static void unlinked(void* cookie) { ++static_cast<Notified*>(cookie)->unlinks; }
  int deaths = 0;
  int unlinks = 0;
};

// On a device a server cannot link to the death of its own object's holder.
TEST(Binder, LinkingADeathRecipientToALocalBinderFails) {
  EXPECT_EQ(AIBinder_DeathRecipient_new(nullptr), nullptr);
  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new(Notified::died));
  ASSERT_NE(recipient.get(), nullptr);
  AIBinder_DeathRecipient_setOnUnlinked(recipient.get(), Notified::unlinked);
  Notified notified;
  std::weak_ptr<Unimplemented> watch;
  {
    std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
    watch = object;
    const SpAIBinder binder = object->asBinder();
    EXPECT_EQ(AIBinder_linkToDeath(binder.get(), recipient.get(), &notified), STATUS_INVALID_OPERATION);
    EXPECT_EQ(notified.unlinks, 1);  // once for the failed link
    EXPECT_EQ(AIBinder_unlinkToDeath(binder.get(), recipient.get(), &notified), STATUS_NAME_NOT_FOUND);
    EXPECT_EQ(AIBinder_linkToDeath(nullptr, recipient.get(), &notified), STATUS_UNEXPECTED_NULL);
    EXPECT_EQ(AIBinder_linkToDeath(binder.get(), nullptr, &notified), STATUS_UNEXPECTED_NULL);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(notified.deaths, 0);
  EXPECT_EQ(notified.unlinks, 1);
}

// An object must be made with SharedRefBase::make: a device's libbinder_ndk
// refuses `new` at compile time and aborts when an object that make() never
// owned (on the stack, in std::make_shared) is destroyed.
template <typename T, typename = void>
struct newable : std::false_type {};
template <typename T>
struct newable<T, std::void_t<decltype(new T)>> : std::true_type {};

TEST(SharedRefBase, OnlyMakeGivesAnObject) {
  static_assert(!newable<Unimplemented>::value, "new of a SharedRefBase compiles");
  EXPECT_DEATH({ Unimplemented on_stack; }, "");
  EXPECT_DEATH({ std::make_shared<Unimplemented>(); }, "");
  Unimplemented::destroyed = 0;
  ndk::SharedRefBase::make<Unimplemented>();
  EXPECT_EQ(Unimplemented::destroyed, 1);
}

TEST_F(ServiceManagerTest, TakesAVintfBinderOnlyUnderADeclaredInstance) {
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  const SpAIBinder binder = object->asBinder();
  EXPECT_FALSE(AServiceManager_isDeclared(kName));
  EXPECT_EQ(AServiceManager_addService(binder.get(), kName), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_checkService(kName), nullptr);

  pasr_host::declare_vintf_instance(kName);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  EXPECT_EQ(AServiceManager_addService(binder.get(), kName), EX_NONE);
  const SpAIBinder found(AServiceManager_checkService(kName));
  EXPECT_EQ(found, binder);

  EXPECT_EQ(AServiceManager_addService(nullptr, kName), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), ""), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), "bad name"), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), std::string(128, 'a').c_str()), EX_ILLEGAL_ARGUMENT);
}

TEST_F(ServiceManagerTest, WaitForServiceBlocksUntilTheServiceIsThere) {
  pasr_host::declare_vintf_instance(kName);
  std::future<AIBinder*> waiter = std::async(std::launch::async, [] { return AServiceManager_waitForService(kName); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  const SpAIBinder binder = object->asBinder();
  ASSERT_EQ(AServiceManager_addService(binder.get(), kName), EX_NONE);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const SpAIBinder found(waiter.get());
  EXPECT_EQ(found, binder);
}

// The service's own fragments declare exactly the instance it registers.
TEST_F(ServiceManagerTest, ReadsTheAidlInstancesOfAManifestFragment) {
  const std::string dir = PASR_SOURCE_DIR "/device/aidl-service/";
  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "vendor.xol.memory.pasrmanager-service.xml"), 1);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  pasr_host::reset_binder_service_manager();
  // The --hidl fragment's HIDL entry is no AIDL instance.
  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "vendor.xol.memory.pasrmanager-service-hidl.xml"), 1);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  EXPECT_FALSE(AServiceManager_isDeclared("vendor.xol.memory.pasrmanager.IPasrManager/other"));

  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "absent.xml"), -1);

  const std::string commented = testing::TempDir() + "/commented.xml";
  std::ofstream(commented) << "<manifest version=\"1.0\" type=\"device\">\n"
                              "<!-- <hal format=\"aidl\"><name>a.b</name><fqname>IX/default</fqname></hal> -->\n"
                              "    <hal format=\"aidl\">\n"
                              "        <name>a.b</name>\n"
                              "        <fqname>IX/one</fqname>\n"
                              "        <fqname>IY/two</fqname>\n"
                              "    </hal>\n"
                              "</manifest>\n";
  EXPECT_EQ(pasr_host::declare_vintf_manifest(commented), 2);
  EXPECT_TRUE(AServiceManager_isDeclared("a.b.IX/one"));
  EXPECT_TRUE(AServiceManager_isDeclared("a.b.IY/two"));
  EXPECT_FALSE(AServiceManager_isDeclared("a.b.IX/default"));
}
