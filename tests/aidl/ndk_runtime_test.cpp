// The libbinder_ndk stand-ins fail as a device does: statuses keep their
// kind, one binder per living object, and the service manager takes a VINTF
// binder only under an instance the manifest declares.

#include <aidl/vendor/xol/memory/pasrmanager/BnPasrManager.h>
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

// Interface name, slash, instance. The manifest fragments read in the last test must declare this
// same string.
const char kName[] = "vendor.xol.memory.pasrmanager.IPasrManager/default";

// A service whose methods all answer the transport's "not implemented".
class Unimplemented : public aidl_pasr::BnPasrManager {
 public:
  // Counted in a static, so that a test can read it after the object is gone. Tests that check it
  // set it to 0 first, since other tests destroy objects of this class too.
  ~Unimplemented() override { ++destroyed; }
  static int destroyed;
  // The overrides return this and leave their out parameters untouched.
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

// Declarations and registrations outlive a single test, so they are cleared on both sides: a
// leftover kName would break the checks that expect it undeclared.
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
  // A transport failure shows up as one general exception code; the exact cause stays readable
  // through getStatus().
  EXPECT_EQ(transport.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(transport.getStatus(), STATUS_DEAD_OBJECT);
  // STATUS_OK passed through fromStatus is a plain success, so a caller can wrap a status without
  // testing it first.
  EXPECT_EQ(ScopedAStatus::fromStatus(STATUS_OK).getExceptionCode(), EX_NONE);

  const ScopedAStatus specific = ScopedAStatus::fromServiceSpecificErrorWithMessage(7, "busy");
  EXPECT_EQ(specific.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(specific.getServiceSpecificError(), 7);
  // A service's own error is no transport error: getStatus() stays STATUS_OK although the call
  // failed. The 7 is found through getServiceSpecificError() alone, and -8 in the description is
  // EX_SERVICE_SPECIFIC.
  EXPECT_EQ(specific.getStatus(), STATUS_OK);
  EXPECT_EQ(specific.getDescription(), "Status(-8, EX_SERVICE_SPECIFIC) error 7: 'busy'");

  ScopedAStatus moved = ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  // ScopedAStatus owns its status and can only be moved; the exception code must arrive in the new
  // owner.
  ScopedAStatus target = std::move(moved);
  EXPECT_EQ(target.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  // Without a service-specific error the number reads 0, so it means something only together with
  // the exception code.
  EXPECT_EQ(target.getServiceSpecificError(), 0);
}

TEST(Binder, OneBinderWhileAnyReferenceLivesAndTheBinderKeepsTheObject) {
  Unimplemented::destroyed = 0;
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  SpAIBinder first = object->asBinder();
  SpAIBinder second = object->asBinder();
  ASSERT_NE(first.get(), nullptr);
  // Both calls give the same AIBinder, which is what lets callers compare binders for identity.
  EXPECT_EQ(first, second);
  EXPECT_FALSE(object->isRemote());

  // The binder alone keeps the object, which fromBinder finds again.
  std::weak_ptr<Unimplemented> watch = object;
  // Drops the last strong pointer the test holds to the object; from here on first and second keep
  // it alive, and watch observes it without owning it.
  object.reset();
  EXPECT_EQ(Unimplemented::destroyed, 0);
  // For a local binder this gives back the object itself, with a further strong reference.
  std::shared_ptr<aidl_pasr::IPasrManager> found = aidl_pasr::IPasrManager::fromBinder(first);
  ASSERT_NE(found, nullptr);
  int32_t version = 0;
  std::string hash;
  // Version and hash are answered by the generated base class, so they succeed although the
  // methods of Unimplemented itself fail.
  EXPECT_TRUE(found->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(found->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, aidl_pasr::IPasrManager::hash);
  // Has to go before the count is checked: found would keep the object alive after both binders
  // are dropped, and destroyed would stay 0.
  found.reset();

  // first and second share one binder, so the object is destroyed when the later of the two is
  // cleared, and exactly once.
  second = SpAIBinder();
  first = SpAIBinder();
  EXPECT_EQ(Unimplemented::destroyed, 1);
  EXPECT_TRUE(watch.expired());
  // A null binder gives a null interface, not a failure.
  EXPECT_EQ(aidl_pasr::IPasrManager::fromBinder(SpAIBinder()), nullptr);
}

TEST(Binder, ANewBinderOnceTheLastOneIsGone) {
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  object->asBinder();  // made and dropped at once: the object must forget it
  SpAIBinder again = object->asBinder();
  ASSERT_NE(again.get(), nullptr);
  // The second binder must lead back to the same object, not to a proxy or a copy.
  EXPECT_EQ(aidl_pasr::IPasrManager::fromBinder(again), object);
}

// An object must be made with SharedRefBase::make: a device's libbinder_ndk
// refuses `new` at compile time and aborts when an object that make() never
// owned (on the stack, in std::make_shared) is destroyed.
template <typename T, typename = void>
struct newable : std::false_type {};
// Chosen only where `new T` is well formed; otherwise substitution fails quietly and the primary
// template answers false. This turns a compile error into a value that static_assert can test.
template <typename T>
struct newable<T, std::void_t<decltype(new T)>> : std::true_type {};

TEST(SharedRefBase, OnlyMakeGivesAnObject) {
  static_assert(!newable<Unimplemented>::value, "new of a SharedRefBase compiles");
  // The statement runs in a child process, so its abort does not end the test run, and whatever it
  // adds to destroyed stays in the child.
  EXPECT_DEATH({ Unimplemented on_stack; }, "");
  EXPECT_DEATH({ std::make_shared<Unimplemented>(); }, "");
  Unimplemented::destroyed = 0;
  // The returned pointer is a temporary that dies at the end of this statement. The object goes
  // with it, without a binder ever having been asked for, and without an abort.
  ndk::SharedRefBase::make<Unimplemented>();
  EXPECT_EQ(Unimplemented::destroyed, 1);
}

TEST_F(ServiceManagerTest, TakesAVintfBinderOnlyUnderADeclaredInstance) {
  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  const SpAIBinder binder = object->asBinder();
  EXPECT_FALSE(AServiceManager_isDeclared(kName));
  // The binder is the same one that is accepted below; the missing declaration alone makes the
  // difference. The refusal must also leave nothing registered, as the next line checks.
  EXPECT_EQ(AServiceManager_addService(binder.get(), kName), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_checkService(kName), nullptr);

  pasr_host::declare_vintf_instance(kName);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  EXPECT_EQ(AServiceManager_addService(binder.get(), kName), EX_NONE);
  // checkService returns a strong reference that the caller owns; SpAIBinder takes it over and
  // releases it.
  const SpAIBinder found(AServiceManager_checkService(kName));
  EXPECT_EQ(found, binder);

  // A null binder is refused even under the declared name, and the registration made above does
  // not help. The names after it are empty, contain a space, or are 128 characters long.
  EXPECT_EQ(AServiceManager_addService(nullptr, kName), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), ""), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), "bad name"), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), std::string(128, 'a').c_str()), EX_ILLEGAL_ARGUMENT);
}

TEST_F(ServiceManagerTest, WaitForServiceBlocksUntilTheServiceIsThere) {
  pasr_host::declare_vintf_instance(kName);
  // std::launch::async forces a real thread. A deferred call would not start until get(), and
  // wait_for would report deferred instead of timeout.
  std::future<AIBinder*> waiter = std::async(std::launch::async, [] { return AServiceManager_waitForService(kName); });
  // A timeout is the expected result: nothing is registered yet, so the waiter cannot have
  // returned.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  std::shared_ptr<Unimplemented> object = ndk::SharedRefBase::make<Unimplemented>();
  const SpAIBinder binder = object->asBinder();
  ASSERT_EQ(AServiceManager_addService(binder.get(), kName), EX_NONE);
  // The bound is generous, so that a slow machine passes while a waiter that is never woken still
  // fails instead of hanging here.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The thread hands over a raw pointer with its strong reference, which SpAIBinder now owns.
  const SpAIBinder found(waiter.get());
  EXPECT_EQ(found, binder);
}

// The service's own fragments declare exactly the instance it registers.
TEST_F(ServiceManagerTest, ReadsTheAidlInstancesOfAManifestFragment) {
  // PASR_SOURCE_DIR is a macro for a string literal, joined to the next literal at compile time.
  const std::string dir = PASR_SOURCE_DIR "/device/aidl-service/";
  // The result is the number of AIDL instances the file declares.
  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "vendor.xol.memory.pasrmanager-service.xml"), 1);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  // Forgets the first fragment's declaration, so that the second one has to declare kName by
  // itself.
  pasr_host::reset_binder_service_manager();
  // The --hidl fragment's HIDL entry is no AIDL instance.
  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "vendor.xol.memory.pasrmanager-service-hidl.xml"), 1);
  EXPECT_TRUE(AServiceManager_isDeclared(kName));
  EXPECT_FALSE(AServiceManager_isDeclared("vendor.xol.memory.pasrmanager.IPasrManager/other"));

  // A file that cannot be read gives -1, which no count of instances can be.
  EXPECT_EQ(pasr_host::declare_vintf_manifest(dir + "absent.xml"), -1);

  const std::string commented = testing::TempDir() + "/commented.xml";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before it is read back below.
  std::ofstream(commented) << "<manifest version=\"1.0\" type=\"device\">\n"
                              "<!-- <hal format=\"aidl\"><name>a.b</name><fqname>IX/default</fqname></hal> -->\n"
                              "    <hal format=\"aidl\">\n"
                              "        <name>a.b</name>\n"
                              "        <fqname>IX/one</fqname>\n"
                              "        <fqname>IY/two</fqname>\n"
                              "    </hal>\n"
                              "</manifest>\n";
  // Two, not three: the entry inside the XML comment does not count. One hal element may carry
  // several fqname entries, and each is joined to the name by a dot, so a.b and IX/one give
  // a.b.IX/one.
  EXPECT_EQ(pasr_host::declare_vintf_manifest(commented), 2);
  EXPECT_TRUE(AServiceManager_isDeclared("a.b.IX/one"));
  EXPECT_TRUE(AServiceManager_isDeclared("a.b.IY/two"));
  // This instance stands only inside the XML comment, so finding it declared would mean that
  // comments are being parsed.
  EXPECT_FALSE(AServiceManager_isDeclared("a.b.IX/default"));
}
