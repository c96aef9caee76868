/*
 * Runs the 1.0 and 1.1 pasrmanager interfaces against two in-process stub services that answer
 * fixed values. Compile-time checks pin the enum and struct layout, and the tests then cover
 * interface metadata, the reserved methods, the generated helpers, and registration and lookup by
 * version. HIDL hands results to callbacks, so small helper functions copy them into plain strings
 * and vectors that can be compared after the call. Registered services live in a registry shared
 * by the whole process, which the fixture resets after a test so that the next one doesn't find
 * them.
 */
#include <vendor/xol/memory/pasrmanager/1.0/IPasrManager.h>
#include <vendor/xol/memory/pasrmanager/1.0/types.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <host/service_registry.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace V1_0 = ::vendor::xol::memory::pasrmanager::V1_0;
namespace V1_1 = ::vendor::xol::memory::pasrmanager::V1_1;
using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using V1_0::PasrPriority;
using V1_0::PasrSrc;
using V1_0::PasrState;
using V1_0::PasrStatus;

// The values travel between processes: their widths and numbers are fixed.
static_assert(std::is_same<std::underlying_type_t<PasrStatus>, int32_t>::value, "");
static_assert(std::is_same<std::underlying_type_t<PasrSrc>, uint32_t>::value, "");
static_assert(std::is_same<std::underlying_type_t<PasrPriority>, uint32_t>::value, "");
static_assert(std::is_same<std::underlying_type_t<PasrState>, uint32_t>::value, "");
// A renumbered value stops the build here instead of failing at run time.
static_assert(static_cast<int32_t>(PasrStatus::PASR_ERROR) == -10, "");
static_assert(static_cast<uint32_t>(PasrPriority::LOW_ACTIVE) == 3, "");
// Standard layout gives the struct the member layout of a C struct, so its field offsets are well
// defined on both sides of a call.
static_assert(std::is_standard_layout<V1_0::PasrInfo>::value, "");

// Implements 1.0 and nothing newer, so a lookup or cast to 1.1 has to come back null for it. The
// answers ignore their arguments; the one that a test reads back is getPasrInfo().
struct Manager10 : public V1_0::IPasrManager {
  Return<PasrStatus> attemptOffline(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_OFFLINED;
  }
  Return<PasrStatus> attemptOnline(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_ONLINED;
  }
  Return<PasrStatus> attemptOfflineAll(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_SUCCESS;
  }
  Return<PasrStatus> attemptOnlineAll(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_SUCCESS;
  }
  Return<void> getPasrInfo(getPasrInfo_cb cb) override {
    // The values are ramSize, segmentSize, numSegments and minFree, in that order, and they agree
    // with each other: 4096 / 512 = 8 segments, the number getOnlineCount() gives.
    cb({4096, 512, 8, 128});
    return Void();
  }
  Return<uint32_t> getOnlineCount() override { return 8; }
  Return<uint32_t> getOfflineCount() override { return 0; }
  Return<PasrStatus> stateEnter(PasrSrc, PasrPriority, PasrState) override {
    return PasrStatus::PASR_SUCCESS;
  }
  Return<PasrStatus> stateExit(PasrSrc) override { return PasrStatus::PASR_SUCCESS; }
};

struct Manager11 : public V1_1::IPasrManager {
  Return<PasrStatus> attemptOffline(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_OFFLINED;
  }
  Return<PasrStatus> attemptOnline(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_ONLINED;
  }
  Return<PasrStatus> attemptOfflineAll(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_SUCCESS;
  }
  Return<PasrStatus> attemptOnlineAll(PasrSrc, PasrPriority) override {
    return PasrStatus::PASR_SUCCESS;
  }
  // Returns without running the callback, so a caller's own struct would keep its initial
  // contents. The tests read the info from Manager10 instead.
  Return<void> getPasrInfo(getPasrInfo_cb) override { return Void(); }
  Return<uint32_t> getOnlineCount() override { return 8; }
  Return<uint32_t> getOfflineCount() override { return 0; }
  Return<PasrStatus> stateEnter(PasrSrc, PasrPriority, PasrState) override {
    return PasrStatus::PASR_SUCCESS;
  }
  Return<PasrStatus> stateExit(PasrSrc) override { return PasrStatus::PASR_SUCCESS; }
  // Segments 0 to 7 answer 1 and 8 upwards answer -1, in line with the eight segments of
  // getOnlineCount().
  Return<int32_t> getSegmentAllocatedMem(uint32_t segment) override { return segment < 8 ? 1 : -1; }
  Return<void> getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb cb) override {
    // A default hidl_memory carries no handle, so there is nothing here for a caller to map or
    // close.
    cb(hidl_memory(), 0);
    return Void();
  }
  Return<PasrStatus> attemptOffline_1_1(uint32_t, uint32_t) override {
    return PasrStatus::PASR_ERROR;
  }
  Return<PasrStatus> attemptOnline_1_1(uint32_t, uint32_t) override {
    return PasrStatus::PASR_ERROR;
  }
  Return<PasrStatus> attemptOfflineAll_1_1(uint32_t, uint32_t) override {
    return PasrStatus::PASR_ERROR;
  }
  Return<PasrStatus> attemptOnlineAll_1_1(uint32_t, uint32_t) override {
    return PasrStatus::PASR_ERROR;
  }
  Return<PasrStatus> stateEnter_1_1(uint32_t, uint32_t, uint32_t) override {
    return PasrStatus::PASR_ERROR;
  }
  Return<PasrStatus> stateExit_1_1(uint32_t) override { return PasrStatus::PASR_ERROR; }
};

// The callback runs before interfaceChain() returns, which is why the local vector can be captured
// by reference and returned straight away.
std::vector<std::string> chain_of(const sp<IBase>& service) {
  std::vector<std::string> chain;
  service->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
    // Adding to a vector of std::string copies the text, so the result doesn't depend on the
    // vector lent to the callback.
    for (const hidl_string& d : descriptors) chain.push_back(d);
  });
  return chain;
}

// If the callback never ran, the result would be an empty string, and the comparison with a real
// descriptor would fail.
std::string descriptor_of(const sp<IBase>& service) {
  std::string descriptor;
  service->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
  return descriptor;
}

// interface/current.txt: fqname -> sha256 in hex.
std::map<std::string, std::string> released_hashes() {
  // The macro has to be a string literal, since it is joined to the file name at compile time. A
  // file that can't be opened gives an empty map, not an error; the caller has to check for the
  // entries it needs.
  std::ifstream in(PASR_INTERFACE_DIR "/current.txt");
  std::map<std::string, std::string> hashes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string hash, name;
    // The file puts the hash first while the map is keyed by name. A name listed twice keeps its
    // last hash, because the assignment below overwrites.
    words >> hash >> name;
    hashes[name] = hash;
  }
  return hashes;
}

// Gives the hashes as lowercase hex, the form in which they are compared with the text of
// current.txt.
std::vector<std::string> hash_chain_of(const sp<IBase>& service) {
  std::vector<std::string> chain;
  auto status = service->getHashChain([&](const auto& hashes) {
    for (const auto& hash : hashes) {
      std::string hex;
      for (size_t i = 0; i < hash.size(); ++i) {
        // Room for two digits and the terminating NUL. The padding matters: byte 10 becomes "0a",
        // not "a", so a 32-byte hash comes out as 64 characters.
        char byte[3];
        std::snprintf(byte, sizeof(byte), "%02x", hash[i]);
        hex += byte;
      }
      chain.push_back(hex);
    }
  });
  // An ASSERT can't be used here: it returns without a value, and this function returns a vector.
  EXPECT_TRUE(status.isOk());
  return chain;
}

// The local object never reports a death, so the body can stay empty; the test needs it only as a
// recipient that isn't null.
struct Recipient : public ::android::hardware::hidl_death_recipient {
  void serviceDied(uint64_t, const ::android::wp<IBase>&) override {}
};

class PasrManagerInterfaceTest : public ::testing::Test {
 protected:
  void TearDown() override { pasr_host::reset_service_registry(); }
};

TEST_F(PasrManagerInterfaceTest, InterfaceChainsNameEveryVersionMostDerivedFirst) {
  EXPECT_EQ(chain_of(sp<Manager11>(new Manager11())),
            (std::vector<std::string>{"vendor.xol.memory.pasrmanager@1.1::IPasrManager",
                                      "vendor.xol.memory.pasrmanager@1.0::IPasrManager",
                                      "android.hidl.base@1.0::IBase"}));
  // The descriptor has to be that of the most derived interface, the first name in the chain, and
  // not the 1.0 parent's.
  EXPECT_EQ(descriptor_of(sp<Manager11>(new Manager11())), V1_1::IPasrManager::descriptor);
  EXPECT_EQ(chain_of(sp<Manager10>(new Manager10())),
            (std::vector<std::string>{"vendor.xol.memory.pasrmanager@1.0::IPasrManager",
                                      "android.hidl.base@1.0::IBase"}));
  EXPECT_EQ(descriptor_of(sp<Manager10>(new Manager10())), V1_0::IPasrManager::descriptor);
}

// getHashChain() answers what current.txt releases, in interfaceChain()'s
// order; IBase's hash is the platform's, unknown here.
TEST_F(PasrManagerInterfaceTest, HashChainsAreTheReleasedHashes) {
  const auto released = released_hashes();
  const std::string unknown(64, '0');
  // Ends the test with a readable failure if the file wasn't found or lacks the 1.1 entry, where
  // at() below would throw.
  ASSERT_EQ(released.count("vendor.xol.memory.pasrmanager@1.1::IPasrManager"), 1u);
  EXPECT_EQ(hash_chain_of(sp<Manager11>(new Manager11())),
            (std::vector<std::string>{
                released.at("vendor.xol.memory.pasrmanager@1.1::IPasrManager"),
                released.at("vendor.xol.memory.pasrmanager@1.0::IPasrManager"), unknown}));
  EXPECT_EQ(hash_chain_of(sp<Manager10>(new Manager10())),
            (std::vector<std::string>{
                released.at("vendor.xol.memory.pasrmanager@1.0::IPasrManager"), unknown}));
}

// An object in the caller's process: death links take any recipient and
// never fire; the debug info is this process's.
TEST_F(PasrManagerInterfaceTest, ReservedMethodsOfALocalObject) {
  // Held as the interface type, so the calls below go through what a client would see and not
  // through the stub's own class.
  sp<V1_1::IPasrManager> service = sp<Manager11>(new Manager11());
  sp<Recipient> recipient = sp<Recipient>(new Recipient());
  // The cast takes the answer out of Return<bool>; isOk() would tell only whether the call itself
  // went through.
  EXPECT_TRUE(static_cast<bool>(service->linkToDeath(recipient, 7)));
  EXPECT_TRUE(static_cast<bool>(service->unlinkToDeath(recipient)));
  // A null recipient is refused with false, for linking and unlinking alike.
  EXPECT_FALSE(static_cast<bool>(service->linkToDeath(nullptr, 7)));
  EXPECT_FALSE(static_cast<bool>(service->unlinkToDeath(nullptr)));

  ::android::hidl::base::V1_0::DebugInfo info{};
  // No process has the id -1, so the check below can't pass on a value that the callback never
  // replaced.
  info.pid = -1;
  ASSERT_TRUE(service->getDebugInfo([&](const auto& i) { info = i; }).isOk());
  EXPECT_EQ(info.pid, getpid());
  EXPECT_EQ(info.arch, sizeof(void*) == 8
                           ? ::android::hidl::base::V1_0::DebugInfo::Architecture::IS_64BIT
                           : ::android::hidl::base::V1_0::DebugInfo::Architecture::IS_32BIT);
  EXPECT_TRUE(service->ping().isOk());
  EXPECT_FALSE(V1_1::IPasrManager::registerForNotifications("default", nullptr));
}

// The generated enum and struct helpers, over the runtime's.
TEST_F(PasrManagerInterfaceTest, GeneratedHelpersNameValuesAndWalkEnums) {
  // Comparing whole vectors checks the order as well as the contents: a value that is missing,
  // extra or out of place fails.
  std::vector<PasrStatus> statuses;
  for (PasrStatus status : ::android::hardware::hidl_enum_range<PasrStatus>()) statuses.push_back(status);
  EXPECT_EQ(statuses, (std::vector<PasrStatus>{PasrStatus::PASR_ERROR, PasrStatus::PASR_OFFLINED,
                                               PasrStatus::PASR_ONLINED, PasrStatus::PASR_SUCCESS}));
  EXPECT_EQ(V1_0::toString(PasrStatus::PASR_ERROR), "PASR_ERROR");
  // A number without a name is printed as the hex of its 32 bits: -2 is 2^32 - 2, hence
  // 0xfffffffe. The unsigned case below is 26 = 16 + 10, hence 0x1a.
  EXPECT_EQ(V1_0::toString(static_cast<PasrStatus>(-2)), "0xfffffffe");
  EXPECT_EQ(V1_0::toString(static_cast<PasrSrc>(26)), "0x1a");
  EXPECT_EQ(V1_0::toString(V1_0::PasrInfo{4096, 512, 8, 200}),
            "{.ramSize = 4096, .segmentSize = 512, .numSegments = 8, .minFree = 200}");
}

// A single registration of the 1.1 object has to be found under both interface versions, since a
// 1.0 client asks by the 1.0 name.
TEST_F(PasrManagerInterfaceTest, A11ServiceServesClientsOfBothVersions) {
  sp<Manager11> service = sp<Manager11>(new Manager11());
  ASSERT_EQ(service->registerAsService(), ::android::OK);

  sp<V1_0::IPasrManager> old_client = V1_0::IPasrManager::getService();
  sp<V1_1::IPasrManager> new_client = V1_1::IPasrManager::getService();
  // In one process the lookup gives back the registered object itself, not a proxy, so the
  // pointers can be compared.
  EXPECT_EQ(old_client, service);
  EXPECT_EQ(new_client, service);
  // castFrom() wraps its result in a Return, and the cast unwraps it to the strong pointer that is
  // compared.
  EXPECT_EQ(static_cast<sp<V1_1::IPasrManager>>(V1_1::IPasrManager::castFrom(old_client)), service);
  EXPECT_EQ(V1_1::IPasrManager::getService("other"), nullptr);
}

TEST_F(PasrManagerInterfaceTest, A10ServiceIsNotA11One) {
  sp<Manager10> service = sp<Manager10>(new Manager10());
  ASSERT_EQ(service->registerAsService("pasr"), ::android::OK);
  sp<V1_0::IPasrManager> client = V1_0::IPasrManager::getService("pasr");
  ASSERT_EQ(client, service);
  EXPECT_EQ(V1_1::IPasrManager::getService("pasr"), nullptr);
  EXPECT_EQ(static_cast<sp<V1_1::IPasrManager>>(V1_1::IPasrManager::castFrom(client)), nullptr);

  V1_0::PasrInfo info{};
  // The struct is only lent to the callback, so it is copied out. The zeroed info would fail the
  // comparison if the callback didn't run.
  client->getPasrInfo([&](const V1_0::PasrInfo& i) { info = i; });
  EXPECT_EQ(info, (V1_0::PasrInfo{4096, 512, 8, 128}));
  // An empty instance name is refused, even for a service that is already registered under another
  // name.
  EXPECT_EQ(service->registerAsService(""), ::android::BAD_VALUE);
}

}  // namespace
