#pragma once
// The governor's connection to IPasrManager, speaking as PSI_SERVICE: the
// stable AIDL interface where the device's VINTF manifest declares its
// instance, else HIDL 1.1. A call that fails in transport (the service
// died: a dead object) drops the connection; the next look finds the
// service again.

#include "governor/policy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pasr_governor {

struct Counts {
  uint32_t online = 0;
  uint32_t offline = 0;
};

struct Geometry {
  uint32_t segment_mb = 0;
  uint32_t num_segments = 0;
};

class ServiceLink {
 public:
  virtual ~ServiceLink() = default;

  // Looks the service up when there is no connection. True when connected;
  // *reconnected is set when this call made a connection after a lost one.
  bool connect(bool* reconnected);
  bool connected() const { return connected_; }

  // The request an action stands for, with the answer's name for the log
  // ("PASR_OFFLINED", "PASR_ERROR", or the transport's description).
  virtual Outcome run(Action action, std::string* answer) = 0;
  // stateExit(PSI_SERVICE) whatever the governor believes it holds: at
  // start, for a state a predecessor left.
  virtual Outcome exit_state(std::string* answer) = 0;

  // The method an action calls, for the log: "stateEnter", or from AIDL
  // version 2 "stateEnterLease" and the lease's "release".
  virtual const char* method(Action action) const { return action_name(action); }

  virtual std::optional<Counts> counts() = 0;
  virtual std::optional<Geometry> geometry() = 0;

  // "IPasrManager/default", as the log names the service.
  const std::string& name() const { return name_; }

 protected:
  explicit ServiceLink(std::string name) : name_(std::move(name)) {}
  // Looks the service up; true when found, with *version_text the words
  // the "Connected" line ends with (may be empty).
  virtual bool find(std::string* version_text) = 0;
  virtual void forget() = 0;
  // A call failed in transport: drops the connection.
  void lost(const char* method, bool dead_object, const std::string& description);

 private:
  std::string name_;
  bool connected_ = false;
  bool ever_connected_ = false;
  bool said_missing_ = false;
};

std::unique_ptr<ServiceLink> make_hidl_link(const std::string& instance);
std::unique_ptr<ServiceLink> make_aidl_link(const std::string& instance);

// "vendor.xol.memory.pasrmanager.IPasrManager/instance", the AIDL service's
// name in the service manager.
std::string aidl_instance_name(const std::string& instance);

// The AIDL link where vendor.xol.memory.pasrmanager.IPasrManager/instance
// is declared, else the HIDL one; the log says once which.
std::unique_ptr<ServiceLink> open_service_link(const std::string& instance);

}  // namespace pasr_governor
