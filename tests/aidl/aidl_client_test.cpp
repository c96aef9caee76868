// Which service pasr-client asks: --aidl, --hidl, or by default the AIDL one
// where the VINTF manifest declares it. Here no service runs, so the answer
// names the one it asked.

#include "tests/aidl/aidl_service.h"

#include "client.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>
#include <host/binder_service_manager.h>
#include <pasrmanager/PasrManager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace pasr_test;

namespace {

const char kAidlAbsent[] = "vendor.xol.memory.pasrmanager.IPasrManager/default is not running";
const char kAidlUndeclared[] = "vendor.xol.memory.pasrmanager.IPasrManager/default is not declared in the VINTF manifest";
const char kHidlAbsent[] = "IPasrManager/default is not running";

}  // namespace

TEST(AidlClient, AsksTheInterfaceChosenOrTheDeclaredOne) {
  struct Case {
    bool declared;
    pasr_client::Interface interface;
    const char* error;
  };
  const Case cases[] = {
      {true, pasr_client::Interface::kAuto, kAidlAbsent},
      {false, pasr_client::Interface::kAuto, kHidlAbsent},
      {true, pasr_client::Interface::kAidl, kAidlAbsent},
      {false, pasr_client::Interface::kAidl, kAidlUndeclared},
      {true, pasr_client::Interface::kHidl, kHidlAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared ? "declared, " : "undeclared, ") + c.error);
    if (c.declared) {
      reset_service_managers(false);
    } else {
      pasr_host::reset_binder_service_manager();
    }
    pasr_client::Client client(pasrctl::Options{}, c.interface);
    std::ostringstream out;
    std::string error;
    EXPECT_EQ(client.run({"getOnlineCount"}, out, &error), 1);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out.str(), "");
  }
  pasr_host::reset_binder_service_manager();
}

// The program's options reach the client; in a process of its own nothing
// is declared or registered.
TEST(AidlClient, TheProgramTakesAidlAndHidl) {
  const ToolRun aidl = run_tool(PASR_CLIENT_PATH, {"--aidl", "getOnlineCount"}, "");
  EXPECT_EQ(aidl.exit_status, 1);
  EXPECT_EQ(aidl.err, std::string("pasr-client: ") + kAidlUndeclared + "\n");
  const ToolRun hidl = run_tool(PASR_CLIENT_PATH, {"--hidl", "getOnlineCount"}, "");
  EXPECT_EQ(hidl.exit_status, 1);
  EXPECT_EQ(hidl.err, std::string("pasr-client: ") + kHidlAbsent + "\n");
}

namespace {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using ::android::hardware::hidl_memory;
using ::android::hardware::Return;

// A HIDL service whose getSegmentAllocatedMemAll hands over a region of two
// figures, 5 and 7, with whatever count it is told to claim.
class TwoFigureRegion : public impl::PasrManager {
 public:
  explicit TwoFigureRegion(uint32_t count) : count_(count) {}

  Return<void> getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb cb) override {
    const int32_t figures[] = {5, 7};
    hidl_memory region;
    auto allocator = ::android::hidl::allocator::V1_0::IAllocator::getService("ashmem");
    EXPECT_TRUE(allocator->allocate(sizeof(figures), [&](bool success, const hidl_memory& granted) {
                             ASSERT_TRUE(success);
                             region = granted;
                           }).isOk());
    ::android::sp<::android::hidl::memory::V1_0::IMemory> memory = ::android::hardware::mapMemory(region);
    EXPECT_NE(memory, nullptr);
    if (memory != nullptr) memcpy(memory->getPointer(), figures, sizeof(figures));
    cb(region, count_);
    return ::android::hardware::Void();
  }

 private:
  const uint32_t count_;
};

}  // namespace

// The count travels beside the region from the service's process: the client
// reads no figure the region does not hold.
TEST(HidlClientFigures, ACountBeyondTheRegionReadsNothing) {
  struct Case {
    uint32_t count;
    const char* line;
  };
  const Case cases[] = {
      {2, "getSegmentAllocatedMemAll = count 2 figures 5,7\n"},
      {1, "getSegmentAllocatedMemAll = count 1 figures 5\n"},
      {3, "getSegmentAllocatedMemAll = count 3 figures unreadable\n"},
      {1u << 24, "getSegmentAllocatedMemAll = count 16777216 figures unreadable\n"},
  };
  reset_process_state();
  SysrootTree tree;  // no blocks: the manager of the fake never starts
  tree.install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const ::android::sp<TwoFigureRegion> service = new TwoFigureRegion(c.count);
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(pasrctl::run_method_command(*service, {"getSegmentAllocatedMemAll"}, pasrctl::Options{}, out, &error))
        << error;
    EXPECT_EQ(out.str(), c.line);
  }
  reset_process_state();
}
