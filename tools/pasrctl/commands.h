#pragma once
// The commands of pasrctl: the method commands (method_commands.h), shared
// with pasr-client, plus the status view of its own PasrManager. Each prints
// exactly one line, or the status table.

#include "method_commands.h"

#include <ostream>
#include <string>
#include <vector>

namespace pasrctl {

// Runs one command line split into words; false (with the reason in error)
// when the command is unknown or an argument is bad, in which case nothing ran.
// status shows the segment table of this process's manager.
bool run_command(::vendor::xol::memory::pasrmanager::V1_1::IPasrManager& service,
                 const std::vector<std::string>& words, const Options& options, std::ostream& out,
                 std::string* error);

// The names of every command, for --help.
std::vector<std::string> command_synopses();

}  // namespace pasrctl
