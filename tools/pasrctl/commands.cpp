#include "tools/pasrctl/commands.h"

#include "tools/pasrctl/arguments.h"
#include "tools/pasrctl/quote.h"
#include "tools/pasrctl/status_view.h"

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

namespace pasrctl {

namespace {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrInfo;
using impl::PasrManager;
using impl::PasrPriority;
using impl::PasrSrc;
using impl::PasrState;
using impl::PasrStatus;
using Values = std::vector<uint32_t>;
using Runner = std::function<std::string(PasrManager&, const Values&, const Options&)>;

struct Command {
  std::string name;
  std::vector<ArgKind> args;
  bool names_allowed;  // the version 1.0 forms take enumeration names
  Runner run;
};

std::string status_value(PasrStatus status) {
  const int32_t value = static_cast<int32_t>(status);
  switch (status) {
    case PasrStatus::PASR_ERROR: return std::to_string(value) + " PASR_ERROR";
    case PasrStatus::PASR_OFFLINED: return std::to_string(value) + " PASR_OFFLINED";
    case PasrStatus::PASR_ONLINED: return std::to_string(value) + " PASR_ONLINED";
    case PasrStatus::PASR_SUCCESS: return std::to_string(value) + " PASR_SUCCESS";
  }
  return std::to_string(value);
}

std::string pasr_info_value(PasrManager& service, const Options& options) {
  PasrInfo info = {};
  service.getPasrInfo([&](const PasrInfo& delivered) { info = delivered; });
  if (options.json) {
    return nlohmann::json{{"ramSize", info.ramSize},
                          {"segmentSize", info.segmentSize},
                          {"numSegments", info.numSegments},
                          {"minFree", info.minFree}}
        .dump();
  }
  std::ostringstream out;
  out << "ramSize " << info.ramSize << " segmentSize " << info.segmentSize << " numSegments "
      << info.numSegments << " minFree " << info.minFree;
  return out.str();
}

std::string all_figures_value(PasrManager& service) {
  std::string text;
  service.getSegmentAllocatedMemAll([&](const android::hardware::hidl_memory& region, uint32_t count) {
    text = "count " + std::to_string(count);
    if (count == 0) return;
    android::sp<android::hidl::memory::V1_0::IMemory> memory = android::hardware::mapMemory(region);
    void* data = memory == nullptr ? nullptr : static_cast<void*>(memory->getPointer());
    if (data == nullptr) {
      text += " figures unreadable";
      return;
    }
    const int32_t* figures = static_cast<const int32_t*>(data);
    text += " figures ";
    for (uint32_t k = 0; k < count; ++k) text += (k ? "," : "") + std::to_string(figures[k]);
  });
  return text;
}

// attemptX(src, pri) in both versions.
template <typename V10, typename V11>
std::vector<Command> attempt_pair(const std::string& name, V10 v1_0, V11 v1_1) {
  return {
      {name, {ArgKind::kSource, ArgKind::kPriority}, true,
       [v1_0](PasrManager& s, const Values& a, const Options&) {
         return status_value((s.*v1_0)(static_cast<PasrSrc>(a[0]), static_cast<PasrPriority>(a[1])));
       }},
      {name + "_1_1", {ArgKind::kSource, ArgKind::kPriority}, false,
       [v1_1](PasrManager& s, const Values& a, const Options&) { return status_value((s.*v1_1)(a[0], a[1])); }},
  };
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> t;
    for (auto&& pair : {attempt_pair("attemptOffline", &PasrManager::attemptOffline, &PasrManager::attemptOffline_1_1),
                        attempt_pair("attemptOnline", &PasrManager::attemptOnline, &PasrManager::attemptOnline_1_1),
                        attempt_pair("attemptOfflineAll", &PasrManager::attemptOfflineAll,
                                     &PasrManager::attemptOfflineAll_1_1),
                        attempt_pair("attemptOnlineAll", &PasrManager::attemptOnlineAll,
                                     &PasrManager::attemptOnlineAll_1_1)}) {
      t.insert(t.end(), pair.begin(), pair.end());
    }
    t.push_back({"getPasrInfo", {}, true,
                 [](PasrManager& s, const Values&, const Options& o) { return pasr_info_value(s, o); }});
    t.push_back({"getOnlineCount", {}, true, [](PasrManager& s, const Values&, const Options&) {
                   return std::to_string(static_cast<uint32_t>(s.getOnlineCount()));
                 }});
    t.push_back({"getOfflineCount", {}, true, [](PasrManager& s, const Values&, const Options&) {
                   return std::to_string(static_cast<uint32_t>(s.getOfflineCount()));
                 }});
    t.push_back({"stateEnter", {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, true,
                 [](PasrManager& s, const Values& a, const Options&) {
                   return status_value(s.stateEnter(static_cast<PasrSrc>(a[0]), static_cast<PasrPriority>(a[1]),
                                                    static_cast<PasrState>(a[2])));
                 }});
    t.push_back({"stateEnter_1_1", {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, false,
                 [](PasrManager& s, const Values& a, const Options&) {
                   return status_value(s.stateEnter_1_1(a[0], a[1], a[2]));
                 }});
    t.push_back({"stateExit", {ArgKind::kSource}, true, [](PasrManager& s, const Values& a, const Options&) {
                   return status_value(s.stateExit(static_cast<PasrSrc>(a[0])));
                 }});
    t.push_back({"stateExit_1_1", {ArgKind::kSource}, false, [](PasrManager& s, const Values& a, const Options&) {
                   return status_value(s.stateExit_1_1(a[0]));
                 }});
    t.push_back({"getSegmentAllocatedMem", {ArgKind::kNumber}, false,
                 [](PasrManager& s, const Values& a, const Options&) {
                   return std::to_string(static_cast<int32_t>(s.getSegmentAllocatedMem(a[0])));
                 }});
    t.push_back({"getSegmentAllocatedMemAll", {}, false,
                 [](PasrManager& s, const Values&, const Options&) { return all_figures_value(s); }});
    return t;
  }();
  return table;
}

const char* arg_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::kSource: return "SRC";
    case ArgKind::kPriority: return "PRI";
    case ArgKind::kMode: return "MODE";
    case ArgKind::kNumber: return "SEG";
  }
  return "ARG";
}

}  // namespace

bool run_command(PasrManager& service, const std::vector<std::string>& words, const Options& options,
                 std::ostream& out, std::string* error) {
  const std::string& name = words.at(0);
  if (name == "status") {
    if (words.size() != 1) {
      *error = "status takes no argument";
      return false;
    }
    out << (options.json ? status_json() : status_table());
    return true;
  }
  for (const Command& command : commands()) {
    if (command.name != name) continue;
    if (words.size() - 1 != command.args.size()) {
      *error = name + " takes " + std::to_string(command.args.size()) + " argument(s), got " +
               std::to_string(words.size() - 1);
      return false;
    }
    Values values;
    for (size_t k = 0; k < command.args.size(); ++k) {
      std::optional<uint32_t> value = parse_argument(words[k + 1], command.args[k], command.names_allowed);
      if (!value) {
        *error = "bad " + std::string(arg_name(command.args[k])) + " " + quoted(words[k + 1]) + " for " + name +
                 ": expected " + describe(command.args[k], command.names_allowed);
        return false;
      }
      values.push_back(*value);
    }
    const std::string value = command.run(service, values, options);
    if (options.json && name == "getPasrInfo") {
      out << value << "\n";
    } else {
      out << name << " = " << value << "\n";
    }
    return true;
  }
  *error = "unknown command " + quoted(name);
  return false;
}

std::vector<std::string> command_synopses() {
  std::vector<std::string> out = {"status"};
  for (const Command& command : commands()) {
    std::string line = command.name;
    for (ArgKind kind : command.args) line += std::string(" ") + arg_name(kind);
    out.push_back(line);
  }
  return out;
}

}  // namespace pasrctl
