#pragma once
// The governor's event loop: waits on the PSI trigger (or a timer), reads
// the figures, asks the policy, and sends its requests to IPasrManager as
// PSI_SERVICE, one at a time. The same loop runs on a device, as its own
// process reaching the service through binder (AIDL) or hwbinder (HIDL),
// and on the host, where the service runs on a thread of the same process
// (host_main.cpp).

#include "governor/thresholds.h"

#include <csignal>
#include <string>

namespace pasr_governor {

// SIGTERM and SIGINT stop the governor; SIGUSR1 logs the residency. Block
// them with this before any thread starts, so that the loop receives them.
sigset_t governor_signals();
void block_governor_signals();

// Reads the properties, logging each value it cannot use.
Settings load_settings();

// What a test writes to stop_fd for a death: the loop ends at once, with no
// further call and no line, as SIGKILL ends the process; what the governor
// held (a lease) is dropped with it. run_governor then returns kDiedStatus.
constexpr char kDieByte = 'k';
constexpr int kDiedStatus = 128 + SIGKILL;

// Runs until SIGTERM or SIGINT (or, where stop_fd is given, until it turns
// readable), leaving the critical online state first. Returns 0.
int run_governor(const Settings& settings, const std::string& instance, int stop_fd = -1);

}  // namespace pasr_governor
