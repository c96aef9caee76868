/*
 * Starts and ends the simulated device behind a session; a build without PASR_HAVE_SIM refuses
 * both ways of starting with a null and a message. Otherwise the session object owns the device,
 * and a file-level pointer lets the signal handler reach it, so only one session may exist at a
 * time. Exceptions from the launcher end at the two start functions, which turn them into error
 * text.
 */
#include "tools/pasrctl/sim_session.h"

#ifndef PASR_HAVE_SIM

namespace pasrctl {

std::unique_ptr<SimSession> SimSession::start(const std::string&, std::string* error) {
  *error = "this pasrctl was built without the simulated device";
  return nullptr;
}

std::unique_ptr<SimSession> SimSession::start_text(const std::string&, std::string* error) {
  *error = "this pasrctl was built without the simulated device";
  return nullptr;
}

}  // namespace pasrctl

#else

#include "sim/launcher.h"

#include <csignal>

namespace pasrctl {

namespace {

// The device of this run, for the signal handler.
pasr_sim::SimDevice* g_device = nullptr;

// The default action is restored before the signal is raised again, so the process dies by that
// same signal and its parent can tell; otherwise the raise would lead back here.
void stop_and_die(int sig) {
  if (g_device != nullptr) g_device->request_stop();
  signal(sig, SIG_DFL);
  raise(sig);
}

class MountedSim : public SimSession {
 public:
  explicit MountedSim(std::unique_ptr<pasr_sim::SimDevice> device) : device_(std::move(device)) {
    g_device = device_.get();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, stop_and_die);
  }
  ~MountedSim() override {
    // Undoes the constructor in reverse: with the handlers gone first, none can run once the
    // pointer is cleared and the device is being stopped.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    g_device = nullptr;
    device_->stop();
  }
  std::string root() const override { return device_->root(); }
  std::string lost() override { return device_->lost(); }

 private:
  std::unique_ptr<pasr_sim::SimDevice> device_;
};

}  // namespace

std::unique_ptr<SimSession> SimSession::start(const std::string& device, std::string* error) {
  try {
    return std::make_unique<MountedSim>(
        pasr_sim::SimDevice::start_file(device.empty() ? PASR_DEFAULT_DEVICE : device));
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
}

std::unique_ptr<SimSession> SimSession::start_text(const std::string& description, std::string* error) {
  try {
    return std::make_unique<MountedSim>(pasr_sim::SimDevice::start_json(description));
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
}

}  // namespace pasrctl

#endif
