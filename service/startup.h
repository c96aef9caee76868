#pragma once
// Start-up of the service: discovers the geometry and builds the segment
// table behind g_pasr_manager, or leaves it null after a logged failure.

#include <csignal>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// The handler of SIGALRM: it only logs. The alarm exists to interrupt a
// memory-block write that would otherwise block for a very long time.
void signal_handler(int sig);

// Installs a signal handler the way signal(2) does; a seam so that the
// failure of the installation can be exercised.
using signal_installer = sighandler_t (*)(int, sighandler_t);
extern signal_installer install_signal_handler;

// The whole start-up sequence; never fails loudly, g_pasr_manager tells.
void pasr_manager_startup();

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
