/*
 * Runs client commands and turns their outcomes into the exit statuses 0, 1 and 2. A session
 * splits its input into lines and hands their words to the single-command path, which either
 * checks the kernel's files directly or validates the line, connects if there is no connection
 * yet, and sends the call. The connection is kept in the client, so later commands of a session
 * reuse it.
 */
#include "client.h"

#include "prerequisites.h"
#include "session_line.h"

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace pasr_client {

int Client::run(const std::vector<std::string>& words, std::ostream& out, std::string* error) {
  if (words.at(0) == "check") {
    if (words.size() != 1) {
      *error = "check takes no argument";
      return 2;
    }
    const std::vector<Prerequisite> found = check_prerequisites();
    out << format_prerequisites(found);
    // A note passes whatever its met says, so only a counted prerequisite that is unmet gives 1.
    return std::all_of(found.begin(), found.end(), [](const Prerequisite& p) { return p.note || p.met; }) ? 0 : 1;
  }
  // The line first: a bad one is the same fault whether the service runs or not.
  if (!pasrctl::check_method_command(words, error)) return 2;
  // A failed connect leaves calls_ null, so the next method command of a session looks for the
  // service again.
  if (calls_ == nullptr) {
    const int status = connect(error);
    if (status != 0) return status;
  }
  return pasrctl::run_method_command(*calls_, words, options_, out, error) ? 0 : 2;
}

std::string aidl_instance_name() {
  return std::string(::aidl::vendor::xol::memory::pasrmanager::IPasrManager::descriptor) + "/default";
}

int Client::connect(std::string* error) {
  const std::string aidl_name = aidl_instance_name();
  const bool declared = AServiceManager_isDeclared(aidl_name.c_str());
  if (interface_ == Interface::kAidl || (interface_ == Interface::kAuto && declared)) {
    if (!declared) {
      *error = aidl_name + " is not declared in the VINTF manifest";
      return 1;
    }
    const ::ndk::SpAIBinder binder(AServiceManager_checkService(aidl_name.c_str()));
    auto service = ::aidl::vendor::xol::memory::pasrmanager::IPasrManager::fromBinder(binder);
    if (service == nullptr) {
      *error = aidl_name + " is not running";
      return 1;
    }
    calls_ = pasrctl::aidl_calls(std::move(service));
    return 0;
  }
  // tryGetService, as checkService above: on a device getService() keeps
  // waiting for a declared instance that is not running.
  hidl_service_ = ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager::tryGetService();
  if (hidl_service_ == nullptr) {
    *error = "IPasrManager/default is not running";
    return 1;
  }
  // The calls are built on a reference to the service; the strong pointer is a member, so the
  // service object outlives this function.
  calls_ = pasrctl::hidl_calls(*hidl_service_);
  return 0;
}

int Client::run_session(std::istream& in, std::ostream& out, std::ostream& err) {
  int status = 0;
  std::string line;
  for (unsigned number = 1;; ++number) {
    const pasrctl::SessionLine read = pasrctl::read_session_line(in, &line);
    if (read == pasrctl::SessionLine::kEnd) break;
    if (read == pasrctl::SessionLine::kTooLong) {
      err << "pasr-client: line " << number << ": too long\n";
      return 2;
    }
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string word; split >> word;) words.push_back(word);
    // The empty test must come first, since words[0][0] needs a word to look at.
    if (words.empty() || words[0][0] == '#') continue;
    std::string error;
    const int result = run(words, out, &error);
    if (result != 0 && !error.empty()) err << "pasr-client: line " << number << ": " << error << "\n";
    // The worst status wins: lines giving 0, 2 and 1 end the session with 2.
    status = std::max(status, result);
    out.flush();
  }
  return status;
}

}  // namespace pasr_client
