#pragma once
// What pasr-client runs: `check`, and the method commands sent to the
// running service, which it finds at the first method command: the stable
// AIDL vendor.xol.memory.pasrmanager.IPasrManager/default through the
// service manager, or the HIDL IPasrManager/default through getService().

#include "method_commands.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace pasr_client {

enum class Interface {
  kAuto,  // AIDL where the VINTF manifest declares its instance, else HIDL
  kAidl,
  kHidl,
};

// The AIDL instance the client asks for.
std::string aidl_instance_name();

class Client {
 public:
  explicit Client(const pasrctl::Options& options, Interface interface = Interface::kAuto)
      : options_(options), interface_(interface) {}

  // One command line split into words. Returns 0 when it ran (and check
  // found every prerequisite met), 1 when the service is not running or a
  // prerequisite is unmet, 2 when the line could not be run; error then
  // says why.
  int run(const std::vector<std::string>& words, std::ostream& out, std::string* error);

  // One command a line from in (blank lines and # comments skipped), each
  // failure named on err with its line number. Returns the highest status
  // of any line; a line past the session bound ends the session with 2.
  int run_session(std::istream& in, std::ostream& out, std::ostream& err);

 private:
  // Finds the service; 0, or 1 with the reason in error.
  int connect(std::string* error);

  pasrctl::Options options_;
  Interface interface_;
  ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager> hidl_service_;
  std::unique_ptr<pasrctl::ServiceCalls> calls_;
};

}  // namespace pasr_client
