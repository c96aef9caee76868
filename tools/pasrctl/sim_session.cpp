#include "tools/pasrctl/sim_session.h"

#ifndef PASR_HAVE_SIM

namespace pasrctl {

std::unique_ptr<SimSession> SimSession::start(const std::string&, const char*, std::string* error) {
  *error = "this pasrctl was built without the simulated device";
  return nullptr;
}

}  // namespace pasrctl

#else
#error "the launcher-based session is wired up with the simulated device"
#endif
