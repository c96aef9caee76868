#pragma once
// The commands of pasrctl: one per interface method, plus the status view.
// Each runs against one PasrManager and prints exactly one line.

#include "service/PasrManager.h"

#include <ostream>
#include <string>
#include <vector>

namespace pasrctl {

struct Options {
  bool json = false;
};

// Runs one command line split into words; false (with the reason in error)
// when the command is unknown or an argument is bad, in which case nothing ran.
bool run_command(vendor::xol::memory::pasrmanager::V1_0::implementation::PasrManager& service,
                 const std::vector<std::string>& words, const Options& options, std::ostream& out,
                 std::string* error);

// The names of every command, for --help.
std::vector<std::string> command_synopses();

}  // namespace pasrctl
