#include "method_commands.h"

#include "arguments.h"
#include "quote.h"

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>

#include <functional>
#include <sstream>

namespace pasrctl {

namespace {

using ::android::hardware::Return;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrPriority;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrSrc;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrState;
using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;
using ::vendor::xol::memory::pasrmanager::V1_1::IPasrManager;
using Values = std::vector<uint32_t>;

// What a method gave: its value as printed, or the transport's failure.
struct Outcome {
  bool ok;
  std::string text;
};
using Runner = std::function<Outcome(IPasrManager&, const Values&, const Options&)>;

Outcome failed(const ::android::hardware::details::return_status& ret) { return {false, ret.description()}; }

// The value of a call as text, through format, once the transport is known good.
template <typename T, typename Format>
Outcome outcome(Return<T> ret, Format format) {
  if (!ret.isOk()) return failed(ret);
  return {true, format(static_cast<T>(ret))};
}

std::string decimal(uint32_t value) { return std::to_string(value); }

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

Outcome pasr_info_value(IPasrManager& service, const Options& options) {
  PasrInfo info = {};
  const Return<void> ret = service.getPasrInfo([&](const PasrInfo& delivered) { info = delivered; });
  if (!ret.isOk()) return failed(ret);
  std::ostringstream out;
  if (options.json) {
    // One line, the members in name order.
    out << "{\"minFree\":" << info.minFree << ",\"numSegments\":" << info.numSegments
        << ",\"ramSize\":" << info.ramSize << ",\"segmentSize\":" << info.segmentSize << "}";
  } else {
    out << "ramSize " << info.ramSize << " segmentSize " << info.segmentSize << " numSegments "
        << info.numSegments << " minFree " << info.minFree;
  }
  return {true, out.str()};
}

Outcome all_figures_value(IPasrManager& service) {
  std::string text;
  const Return<void> ret =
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
  if (!ret.isOk()) return failed(ret);
  return {true, text};
}

// attemptX(src, pri) in both versions.
template <typename V10, typename V11>
std::vector<Command> attempt_pair(const std::string& name, V10 v1_0, V11 v1_1) {
  return {
      {name, {ArgKind::kSource, ArgKind::kPriority}, true,
       [v1_0](IPasrManager& s, const Values& a, const Options&) {
         return outcome((s.*v1_0)(static_cast<PasrSrc>(a[0]), static_cast<PasrPriority>(a[1])), status_value);
       }},
      {name + "_1_1", {ArgKind::kSource, ArgKind::kPriority}, false,
       [v1_1](IPasrManager& s, const Values& a, const Options&) {
         return outcome((s.*v1_1)(a[0], a[1]), status_value);
       }},
  };
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> t;
    for (auto&& pair : {attempt_pair("attemptOffline", &IPasrManager::attemptOffline, &IPasrManager::attemptOffline_1_1),
                        attempt_pair("attemptOnline", &IPasrManager::attemptOnline, &IPasrManager::attemptOnline_1_1),
                        attempt_pair("attemptOfflineAll", &IPasrManager::attemptOfflineAll,
                                     &IPasrManager::attemptOfflineAll_1_1),
                        attempt_pair("attemptOnlineAll", &IPasrManager::attemptOnlineAll,
                                     &IPasrManager::attemptOnlineAll_1_1)}) {
      t.insert(t.end(), pair.begin(), pair.end());
    }
    t.push_back({"getPasrInfo", {}, true,
                 [](IPasrManager& s, const Values&, const Options& o) { return pasr_info_value(s, o); }});
    t.push_back({"getOnlineCount", {}, true, [](IPasrManager& s, const Values&, const Options&) {
                   return outcome(s.getOnlineCount(), decimal);
                 }});
    t.push_back({"getOfflineCount", {}, true, [](IPasrManager& s, const Values&, const Options&) {
                   return outcome(s.getOfflineCount(), decimal);
                 }});
    t.push_back({"stateEnter", {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, true,
                 [](IPasrManager& s, const Values& a, const Options&) {
                   return outcome(s.stateEnter(static_cast<PasrSrc>(a[0]), static_cast<PasrPriority>(a[1]),
                                               static_cast<PasrState>(a[2])),
                                  status_value);
                 }});
    t.push_back({"stateEnter_1_1", {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, false,
                 [](IPasrManager& s, const Values& a, const Options&) {
                   return outcome(s.stateEnter_1_1(a[0], a[1], a[2]), status_value);
                 }});
    t.push_back({"stateExit", {ArgKind::kSource}, true, [](IPasrManager& s, const Values& a, const Options&) {
                   return outcome(s.stateExit(static_cast<PasrSrc>(a[0])), status_value);
                 }});
    t.push_back({"stateExit_1_1", {ArgKind::kSource}, false, [](IPasrManager& s, const Values& a, const Options&) {
                   return outcome(s.stateExit_1_1(a[0]), status_value);
                 }});
    t.push_back({"getSegmentAllocatedMem", {ArgKind::kNumber}, false,
                 [](IPasrManager& s, const Values& a, const Options&) {
                   return outcome(s.getSegmentAllocatedMem(a[0]), [](int32_t mb) { return std::to_string(mb); });
                 }});
    t.push_back({"getSegmentAllocatedMemAll", {}, false,
                 [](IPasrManager& s, const Values&, const Options&) { return all_figures_value(s); }});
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

bool run_method_command(IPasrManager& service, const std::vector<std::string>& words, const Options& options,
                        std::ostream& out, std::string* error) {
  const std::string& name = words.at(0);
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
    const Outcome value = command.run(service, values, options);
    if (!value.ok) {
      *error = name + ": the call failed in transport: " + value.text;
      return false;
    }
    if (options.json && name == "getPasrInfo") {
      out << value.text << "\n";
    } else {
      out << name << " = " << value.text << "\n";
    }
    return true;
  }
  *error = "unknown command " + quoted(name);
  return false;
}

std::vector<std::string> method_command_synopses() {
  std::vector<std::string> out;
  for (const Command& command : commands()) {
    std::string line = command.name;
    for (ArgKind kind : command.args) line += std::string(" ") + arg_name(kind);
    out.push_back(line);
  }
  return out;
}

}  // namespace pasrctl
