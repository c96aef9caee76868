/*
 * Answers status itself and hands every other command line to the method commands, with the help
 * list joined in the same way.
 */
#include "tools/pasrctl/commands.h"

#include "tools/pasrctl/status_view.h"

namespace pasrctl {

bool run_command(::vendor::xol::memory::pasrmanager::V1_1::IPasrManager& service,
                 const std::vector<std::string>& words, const Options& options, std::ostream& out,
                 std::string* error) {
  // Tested first because the method table has no status row. An empty words makes at() throw, so
  // callers must skip blank lines.
  if (words.at(0) == "status") {
    if (words.size() != 1) {
      *error = "status takes no argument";
      return false;
    }
    out << (options.json ? status_json() : status_table());
    return true;
  }
  return run_method_command(service, words, options, out, error);
}

std::vector<std::string> command_synopses() {
  std::vector<std::string> out = {"status"};
  for (const std::string& line : method_command_synopses()) out.push_back(line);
  return out;
}

}  // namespace pasrctl
