#pragma once
// The method commands, one per interface method, against any IPasrManager:
// pasrctl's own PasrManager, or pasr-client's service over HIDL 1.1 or
// stable AIDL (service_calls.h), with the same syntax and the same lines.
// Each prints exactly one line.

#include "service_calls.h"

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <ostream>
#include <string>
#include <vector>

namespace pasrctl {

struct Options {
  bool json = false;
};

// Runs one method command split into words; false (with the reason in
// error) when the command is unknown or an argument is bad, in which case
// nothing ran, or when the call failed in transport.
bool run_method_command(ServiceCalls& service, const std::vector<std::string>& words, const Options& options,
                        std::ostream& out, std::string* error);

// The same over a HIDL service.
bool run_method_command(::vendor::xol::memory::pasrmanager::V1_1::IPasrManager& service,
                        const std::vector<std::string>& words, const Options& options, std::ostream& out,
                        std::string* error);

// Checks one method command line as run_method_command does, without a
// service: false (with the reason in error) when the command is unknown
// or an argument is bad.
bool check_method_command(const std::vector<std::string>& words, std::string* error);

// The synopsis of every method command, for --help.
std::vector<std::string> method_command_synopses();

}  // namespace pasrctl
