// Which service pasr-client asks: --aidl, --hidl, or by default the AIDL one
// where the VINTF manifest declares it. Here no service runs, so the answer
// names the one it asked.

#include "tests/aidl/aidl_service.h"

#include "client.h"
#include "tests/fixtures/run_tool.h"

#include <host/binder_service_manager.h>

#include <gtest/gtest.h>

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
