#pragma once
// What pasr-client runs: `check`, and the method commands sent to the
// running service, which it finds through IPasrManager::getService() at the
// first method command.

#include "method_commands.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pasr_client {

class Client {
 public:
  explicit Client(const pasrctl::Options& options) : options_(options) {}

  // One command line split into words. Returns 0 when it ran (and check
  // found every prerequisite met), 1 when the service is not running or a
  // prerequisite is unmet, 2 when the line could not be run; error then
  // says why.
  int run(const std::vector<std::string>& words, std::ostream& out, std::string* error);

  // One command a line from in (blank lines and # comments skipped), each
  // failure named on err with its line number. Returns the highest status
  // of any line.
  int run_session(std::istream& in, std::ostream& out, std::ostream& err);

 private:
  pasrctl::Options options_;
  ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager> service_;
};

}  // namespace pasr_client
