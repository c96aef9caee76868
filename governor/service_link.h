#pragma once
// The governor's connection to IPasrManager, speaking as PSI_SERVICE. A
// call that fails in transport (the service died: a dead object) drops the
// connection; the next call looks the service up again with getService().

#include "governor/policy.h"

#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <cstdint>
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
  explicit ServiceLink(std::string instance) : instance_(std::move(instance)) {}

  // Looks the service up when there is no connection. True when connected;
  // *reconnected is set when this call made a connection after a lost one.
  bool connect(bool* reconnected);
  bool connected() const { return service_ != nullptr; }

  // The request an action stands for, with the answer's name for the log
  // ("PASR_OFFLINED", "PASR_ERROR", or the transport's description).
  Outcome run(Action action, std::string* answer);

  std::optional<Counts> counts();
  std::optional<Geometry> geometry();

 private:
  // A failed Return: drops the connection. Returns false.
  bool lost(const ::android::hardware::details::return_status& result, const char* method);

  std::string instance_;
  ::android::sp<::vendor::xol::memory::pasrmanager::V1_1::IPasrManager> service_;
  bool ever_connected_ = false;
  bool said_missing_ = false;
};

}  // namespace pasr_governor
