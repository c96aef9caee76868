#pragma once
// The simulated device mounted for the life of one pasrctl run: in a private
// temporary directory, unmounted when the tool exits, also on error or on
// SIGINT, SIGTERM or SIGHUP.

#include <memory>
#include <string>

namespace pasrctl {

class SimSession {
 public:
  // device: a description file, or empty for the shipped default phone.
  // Null with the reason in error.
  static std::unique_ptr<SimSession> start(const std::string& device, std::string* error);
  // The same with the description's text.
  static std::unique_ptr<SimSession> start_text(const std::string& description, std::string* error);
  virtual ~SimSession() = default;
  virtual std::string root() const = 0;
  // Empty while the device serves; otherwise what became of it.
  virtual std::string lost() = 0;
};

}  // namespace pasrctl
