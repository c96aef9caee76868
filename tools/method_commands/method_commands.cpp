/*
 * Turns a command line, already split into words, into one call on a ServiceCalls and one line of
 * output. A table built on first use pairs each command name with its argument kinds and a runner;
 * parsing, running and the help synopses all read it, so a new row reaches all three. Parsing
 * finishes before the runner starts, so a bad last argument still means that no call was made. The
 * runner's typed answer becomes text in an Outcome, which is printed to out or, on failure, put in
 * error.
 */
#include "method_commands.h"

#include "arguments.h"
#include "quoting/quote.h"

#include <functional>
#include <sstream>

namespace pasrctl {

namespace {

using Values = std::vector<uint32_t>;

// What a method gave: its value as printed, or the transport's failure.
struct Outcome {
  bool ok;
  std::string text;
  bool unsupported = false;
};
using Runner = std::function<Outcome(ServiceCalls&, const Values&, const Options&)>;

// The value of a call as text, through format, once the transport is known good.
template <typename T, typename Format>
Outcome outcome(const Call<T>& call, Format format) {
  // On failure format is never called, since value then holds just its default.
  if (!call.ok) return {false, call.failure, call.unsupported};
  return {true, format(call.value)};
}

// A plain function, because the overloaded std::to_string cannot be deduced as outcome's Format
// parameter.
std::string decimal(uint32_t value) { return std::to_string(value); }

// One row of the table. args sets the number of words required, how each is parsed and what the
// synopsis shows. Runners index their values without a check, so args must have an entry for every
// index that run uses.
struct Command {
  std::string name;
  std::vector<ArgKind> args;
  bool names_allowed;  // the version 1.0 forms take enumeration names
  Runner run;
};

// Prints the number first and adds the name if there is one. A value outside the enumeration
// matches no case and is printed as the bare number, so an unexpected answer is still visible.
std::string status_value(int32_t value) {
  using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;
  switch (static_cast<PasrStatus>(value)) {
    case PasrStatus::PASR_ERROR: return std::to_string(value) + " PASR_ERROR";
    case PasrStatus::PASR_OFFLINED: return std::to_string(value) + " PASR_OFFLINED";
    case PasrStatus::PASR_ONLINED: return std::to_string(value) + " PASR_ONLINED";
    case PasrStatus::PASR_SUCCESS: return std::to_string(value) + " PASR_SUCCESS";
  }
  return std::to_string(value);
}

// The JSON form is a complete object, and run_method_command prints it without the "getPasrInfo =
// " prefix so that the line parses as JSON.
std::string geometry_value(const Geometry& info, const Options& options) {
  std::ostringstream out;
  if (options.json) {
    // One line, the members in name order.
    out << "{\"minFree\":" << info.minFree << ",\"numSegments\":" << info.numSegments
        << ",\"ramSize\":" << info.ramSize << ",\"segmentSize\":" << info.segmentSize << "}";
  } else {
    out << "ramSize " << info.ramSize << " segmentSize " << info.segmentSize << " numSegments "
        << info.numSegments << " minFree " << info.minFree;
  }
  return out.str();
}

// Three figures 4, 0 and 12 give "count 3 figures 4,0,12". A count of 0 gives "count 0" alone, and
// an unreadable region still shows its count.
std::string figures_value(const Figures& answer) {
  std::string text = "count " + std::to_string(answer.count);
  if (answer.count == 0) return text;
  if (!answer.readable) return text + " figures unreadable";
  text += " figures ";
  // Bounded by the vector as well as by count, so an adapter that hands back fewer figures than it
  // counted causes no read past the end.
  for (uint32_t k = 0; k < answer.count && k < answer.figures.size(); ++k) {
    text += (k ? "," : "") + std::to_string(answer.figures[k]);
  }
  return text;
}

// attemptX(src, pri) in both forms.
std::vector<Command> attempt_pair(const std::string& name, Request request) {
  // Both lambdas capture by value, because the runners are stored in the static table and outlive
  // this call.
  const auto form_runner = [request](Form form) {
    return [request, form](ServiceCalls& s, const Values& a, const Options&) {
      return outcome(s.attempt(request, form, a[0], a[1]), status_value);
    };
  };
  return {
      {name, {ArgKind::kSource, ArgKind::kPriority}, true, form_runner(Form::kV1_0)},
      {name + "_1_1", {ArgKind::kSource, ArgKind::kPriority}, false, form_runner(Form::kV1_1)},
  };
}

// Built once, on the first call, and never changed afterwards. That is why parse_method_command
// may return pointers into it. The row order is also the order of the synopses.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> t;
    for (auto&& pair : {attempt_pair("attemptOffline", Request::kOffline),
                        attempt_pair("attemptOnline", Request::kOnline),
                        attempt_pair("attemptOfflineAll", Request::kOfflineAll),
                        attempt_pair("attemptOnlineAll", Request::kOnlineAll)}) {
      t.insert(t.end(), pair.begin(), pair.end());
    }
    t.push_back({"getPasrInfo", {}, true, [](ServiceCalls& s, const Values&, const Options& o) {
                   // The inner lambda may hold o by reference because outcome calls it before the
                   // runner returns. This is the one runner that uses its Options.
                   return outcome(s.getPasrInfo(), [&o](const Geometry& info) { return geometry_value(info, o); });
                 }});
    t.push_back({"getOnlineCount", {}, true, [](ServiceCalls& s, const Values&, const Options&) {
                   return outcome(s.getOnlineCount(), decimal);
                 }});
    t.push_back({"getOfflineCount", {}, true, [](ServiceCalls& s, const Values&, const Options&) {
                   return outcome(s.getOfflineCount(), decimal);
                 }});
    // Adds two rows: stateEnter, which takes names or decimals, and stateEnter_1_1, which takes
    // decimals alone. form is captured by value, as the loop variable is gone when the runner is
    // called.
    for (Form form : {Form::kV1_0, Form::kV1_1}) {
      t.push_back({form == Form::kV1_0 ? "stateEnter" : "stateEnter_1_1",
                   {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, form == Form::kV1_0,
                   [form](ServiceCalls& s, const Values& a, const Options&) {
                     return outcome(s.stateEnter(form, a[0], a[1], a[2]), status_value);
                   }});
    }
    for (Form form : {Form::kV1_0, Form::kV1_1}) {
      t.push_back({form == Form::kV1_0 ? "stateExit" : "stateExit_1_1", {ArgKind::kSource}, form == Form::kV1_0,
                   [form](ServiceCalls& s, const Values& a, const Options&) {
                     return outcome(s.stateExit(form, a[0]), status_value);
                   }});
    }
    t.push_back({"getSegmentAllocatedMem", {ArgKind::kNumber}, false,
                 [](ServiceCalls& s, const Values& a, const Options&) {
                   // The answer is signed, so a negative value from the service is printed with
                   // its sign; decimal() would turn it into a large unsigned number.
                   return outcome(s.getSegmentAllocatedMem(a[0]), [](int32_t mb) { return std::to_string(mb); });
                 }});
    t.push_back({"getSegmentAllocatedMemAll", {}, false, [](ServiceCalls& s, const Values&, const Options&) {
                   return outcome(s.getSegmentAllocatedMemAll(), figures_value);
                 }});
    // AIDL version 2: the lease is held until release or the session's end.
    t.push_back({"stateEnterLease", {ArgKind::kSource, ArgKind::kPriority, ArgKind::kMode}, true,
                 [](ServiceCalls& s, const Values& a, const Options&) {
                   return outcome(s.stateEnterLease(a[0], a[1], a[2]), status_value);
                 }});
    t.push_back({"release", {}, false, [](ServiceCalls& s, const Values&, const Options&) {
                   return outcome(s.releaseLeases(), [](uint32_t n) { return std::to_string(n) + " released"; });
                 }});
    return t;
  }();
  return table;
}

// Short names shared by the synopses and the "bad SRC ..." error messages, so a user can match one
// to the other.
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

bool run_method_command(::vendor::xol::memory::pasrmanager::V1_1::IPasrManager& service,
                        const std::vector<std::string>& words, const Options& options, std::ostream& out,
                        std::string* error) {
  // The dereferenced adapter is a ServiceCalls, so this picks the other overload and does not call
  // itself. The temporary adapter lives until that call has returned.
  return run_method_command(*hidl_calls(service), words, options, out, error);
}

namespace {

// The command a line names, with its arguments' values; null (with the
// reason in error) when the command is unknown or an argument is bad.
const Command* parse_method_command(const std::vector<std::string>& words, Values* values, std::string* error) {
  // words must not be empty: at() throws std::out_of_range if it is. The size() - 1 below relies
  // on this as well.
  const std::string& name = words.at(0);
  for (const Command& command : commands()) {
    // Names are compared whole, so "stateExit" never selects stateExit_1_1.
    if (command.name != name) continue;
    if (words.size() - 1 != command.args.size()) {
      *error = name + " takes " + std::to_string(command.args.size()) + " argument(s), got " +
               std::to_string(words.size() - 1);
      return nullptr;
    }
    for (size_t k = 0; k < command.args.size(); ++k) {
      std::optional<uint32_t> value = parse_argument(words[k + 1], command.args[k], command.names_allowed);
      if (!value) {
        *error = "bad " + std::string(arg_name(command.args[k])) + " " + quoting::quoted(words[k + 1]) + " for " + name +
                 ": expected " + describe(command.args[k], command.names_allowed);
        return nullptr;
      }
      // If a later argument is bad, the earlier values stay in the vector; both callers discard it
      // in that case.
      values->push_back(*value);
    }
    return &command;
  }
  *error = "unknown command " + quoting::quoted(name);
  return nullptr;
}

}  // namespace

// Runs the same parser as run_method_command and drops the values, so both accept the same lines
// and give the same reasons.
bool check_method_command(const std::vector<std::string>& words, std::string* error) {
  Values values;
  return parse_method_command(words, &values, error) != nullptr;
}

bool run_method_command(ServiceCalls& service, const std::vector<std::string>& words, const Options& options,
                        std::ostream& out, std::string* error) {
  Values values;
  const Command* command = parse_method_command(words, &values, error);
  if (command == nullptr) return false;
  const std::string& name = command->name;
  // values now has exactly one entry for each of the command's args, which is what the runner's
  // indexing depends on.
  const Outcome value = command->run(service, values, options);
  if (!value.ok) {
    *error = name + (value.unsupported ? ": " : ": the call failed in transport: ") + value.text;
    return false;
  }
  // The json option changes this command alone; the others keep the "name = value" line even when
  // it is set.
  if (options.json && name == "getPasrInfo") {
    out << value.text << "\n";
  } else {
    out << name << " = " << value.text << "\n";
  }
  return true;
}

// Builds each line from the row itself, for example "stateEnter SRC PRI MODE".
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
