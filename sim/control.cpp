/*
 * Runs text commands against the MemoryModel and renders the model as JSON. ControlInput gathers
 * the pieces of a write into whole lines, execute_control runs these in order, and run_line picks
 * the handler by the first word. A handler returns an empty string for success or the error text,
 * which execute_control stores as the model's last error while the writer gets EINVAL. The first
 * failing line stops the run, but the lines before it stay applied.
 */
#include "sim/control.h"

#include "sim/byte_count.h"
#include "sim/text.h"
#include "sim/zone_stats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

namespace pasr_sim {

namespace {

using json = nlohmann::ordered_json;

// Splits at any whitespace, so a trailing carriage return vanishes. A blank line gives an empty
// vector, which run_line must never get because it reads words[0].
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The text after the first n words of a line, leading blanks dropped.
std::string rest_after(const std::string& line, size_t n) {
  // With n = 3, "a b c d  e" gives "d  e": blanks inside the text survive, which joining the split
  // words would lose. A line with no more than n words gives an empty string.
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}

// The digit check comes first because parse_byte_count would accept a suffix: "4K" is no block
// number. A number too large for 64 bits gives nullopt as well.
std::optional<uint64_t> parse_number(const std::string& word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return parse_byte_count(word);
}

// The caller must have checked that words[1] is "meminfo" or "zoneinfo": any other name would be
// taken for zoneinfo below.
std::string proc_fault(MemoryModel& model, const std::vector<std::string>& words, bool on) {
  const std::string& file = words[1];
  if (on && (words.size() != 3 || words[2] != "unreadable")) {
    return "expected \"fault " + file + " unreadable\"";
  }
  if (!on && words.size() != 2) return "expected \"clear " + file + "\"";
  if (file == "meminfo") model.set_meminfo_unreadable(on);
  else model.set_zoneinfo_unreadable(on);
  return "";
}

std::string run_fault(MemoryModel& model, const std::string& line, const std::vector<std::string>& words) {
  if (words.size() < 3) return "expected \"fault BLOCK KIND [VALUE]\"";
  // Tested before the block number is parsed, since these names stand in the same place in the
  // line.
  if (words[1] == "meminfo" || words[1] == "zoneinfo") return proc_fault(model, words, true);
  const std::optional<uint64_t> index = parse_number(words[1]);
  if (!index) return "bad block number " + quote(words[1]);
  const std::optional<FaultKind> kind = fault_kind_from_name(words[2]);
  if (!kind) return "unknown fault kind " + quote(words[2]);
  switch (fault_value(*kind)) {
    case FaultValue::kNone:
      if (words.size() != 3) return words[2] + " takes no value";
      return model.set_fault(*index, *kind, "", 0);
    case FaultValue::kText: {
      // Taken from the raw line, not from the words, so that the text keeps its inner blanks.
      const std::string text = rest_after(line, 3);
      if (text.empty()) return words[2] + " takes a text";
      return model.set_fault(*index, *kind, text, 0);
    }
    case FaultValue::kMillis: {
      // A missing value, a surplus word and a non-number all end up as nullopt and share one
      // message.
      const std::optional<uint64_t> ms = words.size() == 4 ? parse_number(words[3]) : std::nullopt;
      // The bound is checked in 64 bits; after the cast to uint32_t a huge number could look
      // small.
      if (!ms || *ms > kMaxFaultDelayMs) return words[2] + " takes milliseconds, 0 to 60000";
      return model.set_fault(*index, *kind, "", static_cast<uint32_t>(*ms));
    }
  }
  return "";
}

std::string run_clear(MemoryModel& model, const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 3) return "expected \"clear BLOCK [KIND]\" or \"clear all\"";
  if (words[1] == "all") {
    if (words.size() != 2) return "expected \"clear all\"";
    model.clear_all_faults();
    return "";
  }
  if (words[1] == "meminfo" || words[1] == "zoneinfo") return proc_fault(model, words, false);
  const std::optional<uint64_t> index = parse_number(words[1]);
  if (!index) return "bad block number " + quote(words[1]);
  // With no kind named, nullopt is passed in its place: "clear 5" concerns block 5 as a whole, not
  // one of its faults.
  if (words.size() == 2) return model.clear_faults(*index, std::nullopt);
  const std::optional<FaultKind> kind = fault_kind_from_name(words[2]);
  if (!kind) return "unknown fault kind " + quote(words[2]);
  return model.clear_faults(*index, *kind);
}

// run_line calls this for "allocated" and "file" only. The size may carry a suffix: "allocated 3
// 64K" sets 65536 bytes on block 3.
std::string run_bytes(MemoryModel& model, const std::vector<std::string>& words) {
  const std::string& command = words[0];
  if (words.size() != 3) return "expected \"" + command + " BLOCK BYTES\"";
  const std::optional<uint64_t> index = parse_number(words[1]);
  if (!index) return "bad block number " + quote(words[1]);
  const std::optional<uint64_t> bytes = parse_byte_count(words[2]);
  if (!bytes) return "bad byte count " + quote(words[2]);
  return command == "allocated" ? model.set_allocated(*index, *bytes) : model.set_file(*index, *bytes);
}

// "12.34" (percent, at most two decimals, at most 100) in hundredths.
std::optional<uint32_t> parse_percent(const std::string& word) {
  // Without a dot this is npos, and substr then takes the whole word.
  const size_t dot = word.find('.');
  const std::string whole = word.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : word.substr(dot + 1);
  const auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  // The length limits also keep std::stoul from throwing: it gets one to three digits here, and
  // one or two for the fraction.
  if (whole.empty() || whole.size() > 3 || !digits(whole) || fraction.size() > 2 || !digits(fraction) ||
      (dot != std::string::npos && fraction.empty())) {
    return std::nullopt;
  }
  // "12.34" gives 1200 + 34 = 1234. A single decimal counts as tenths, so "12.3" gives 1200 + 30 =
  // 1230. "100.01" comes to 10001 and is refused below.
  const uint32_t value = static_cast<uint32_t>(std::stoul(whole)) * 100 +
                         (fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul(fraction)) * (fraction.size() == 1 ? 10 : 1));
  if (value > 10000) return std::nullopt;
  return value;
}

std::string run_pressure(MemoryModel& model, const std::vector<std::string>& words) {
  if ((words.size() != 3 && words.size() != 5) || (words[1] != "some" && words[1] != "full")) {
    return "expected \"pressure some|full AVG10 [AVG60 AVG300]\"";
  }
  std::optional<uint32_t> avg[3];
  for (size_t n = 0; n < 3; ++n) {
    // With three words the index stays at 2, so one figure serves all three averages; with five
    // words it runs through 2, 3 and 4.
    const std::string& word = words[std::min(words.size() - 1, n + 2)];
    avg[n] = parse_percent(word);
    if (!avg[n]) return "bad percentage " + quote(word) + " (0 to 100, at most two decimals)";
  }
  // Reached only when all three figures have parsed, so a bad one leaves the previous pressure in
  // place.
  model.pressure().set(words[1] == "some" ? PressureStall::kSome : PressureStall::kFull, *avg[0], *avg[1], *avg[2]);
  return "";
}

std::string run_line(MemoryModel& model, const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  const std::string& command = words[0];
  if (command == "allocated" || command == "file") return run_bytes(model, words);
  if (command == "fault") return run_fault(model, line, words);
  if (command == "clear") return run_clear(model, words);
  if (command == "pressure") return run_pressure(model, words);
  return "unknown command " + quote(command);
}

// These are the characters words_of splits at in the default locale, so both agree on what a blank
// line is.
bool has_words(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") != std::string::npos; }

const char* phase_name(BlockPhase phase) {
  switch (phase) {
    case BlockPhase::kOnline: return "online";
    case BlockPhase::kGoingOffline: return "going-offline";
    case BlockPhase::kOffline: return "offline";
  }
  return "?";
}

// A block going offline still shows its zone; an offline one shows null.
json block_json(const BlockState& b) {
  const BlockContents& c = b.contents;
  return json{
      {"index", b.index},
      {"state", phase_name(b.phase)},
      {"zone", b.in_zone() ? json(zone_name(b.zone)) : json(nullptr)},
      {"allocated", c.allocated},
      {"file", c.file},
      {"slab_reclaimable", c.slab_reclaimable},
      {"kernel_misc_reclaimable", c.kernel_misc_reclaimable},
      {"unmovable", c.unmovable},
      {"reserved", c.reserved},
      {"faults", faults_json(b.faults)},
      {"state_writes", b.state_writes},
  };
}

json zone_json(const ZoneStats& z) {
  return json{
      {"free_pages", z.free},       {"min", z.min},
      {"low", z.low},               {"high", z.high},
      {"spanned_pages", z.spanned}, {"present_pages", z.present},
      {"managed_pages", z.managed}, {"file_pages", z.file},
      {"start_pfn", z.start_pfn},
  };
}

}  // namespace

// Blank lines among commands are skipped, but text with nothing else in it is an error. Success
// does not clear the last error, so an old message can remain after later good commands.
int execute_control(MemoryModel& model, std::string_view written) {
  std::istringstream lines{std::string(written)};
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    // The state is read back as JSON, which holds UTF-8 text only.
    const std::string error = !is_utf8(line)          ? "not UTF-8 text"
                              : words_of(line).empty() ? ""
                                                       : run_line(model, line);
    if (!error.empty()) {
      // The line is escaped because it may be the very one that was refused as not UTF-8.
      model.set_last_error(escaped(line, kShownLineBytes) + ": " + error);
      return EINVAL;
    }
    any = any || !words_of(line).empty();
  }
  if (!any) {
    model.set_last_error("empty command");
    return EINVAL;
  }
  return 0;
}

// A command may be cut anywhere: "allocated 3 6" is kept without being run, and a following "4K\n"
// completes it to "allocated 3 64K". Between calls pending_ never holds a newline, only the start
// of one line.
int ControlInput::write(MemoryModel& model, std::string_view piece, bool may_continue) {
  const size_t kept = pending_.size();
  pending_.append(piece.data(), piece.size());
  // An empty pending_ means an empty write with nothing kept before it; it goes on to
  // execute_control and fails as an empty command.
  if (!may_continue || pending_.empty() || pending_.back() == '\n') {
    const std::string text = std::move(pending_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    pending_.clear();
    return execute_control(model, text);
  }
  // The last line may go on in the next piece: run the lines before it.
  const size_t newline = piece.rfind('\n');
  // Searching the new piece is enough, as the kept text has no newline.
  if (newline == std::string_view::npos) return 0;
  // With 4 bytes kept and the piece "ab\ncd", the newline is at 2 and end is 7: seven bytes are
  // run and "cd" stays.
  const size_t end = kept + newline + 1;
  const std::string complete = pending_.substr(0, end);
  pending_.erase(0, end);
  // More of the write is to come, so blank lines alone are not yet an empty command.
  if (!has_words(complete)) return 0;
  const int error = execute_control(model, complete);
  if (error != 0) pending_.clear();  // the kernel sends no more of this write
  return error;
}

// Runs a last line that came without a newline. A blank or absent rest is no error here, unlike in
// write.
int ControlInput::flush(MemoryModel& model) {
  const std::string rest = std::move(pending_);
  pending_.clear();
  return has_words(rest) ? execute_control(model, rest) : 0;
}

std::string state_json(const MemoryModel& model) {
  // One snapshot feeds blocks, zones and counters, so the figures in one output belong to the same
  // moment.
  const ModelSnapshot snapshot = model.snapshot();
  const DeviceConfig& config = model.config();
  const NodeStats node = compute_node_stats(config, snapshot.blocks);

  json blocks = json::array();
  for (const BlockState& b : snapshot.blocks) blocks.push_back(block_json(b));
  json zones = json::object();
  for (const ZoneStats& z : node.zones) zones[zone_name(z.zone)] = zone_json(z);
  // With 4096-byte pages this is 4, and 1000 free pages show as 4000 kB.
  const uint64_t kb_per_page = kPageSize / 1024;
  const Counters& c = snapshot.counters;

  // A braced list of pairs that each begin with a string becomes a JSON object, and ordered_json
  // prints the keys in the order given here.
  const json state{
      {"block_size_bytes", config.block_size},
      {"online_policy", config.online_policy == OnlinePolicy::kMovableNode ? "movable_node" : "default"},
      {"kernel", std::to_string(config.kernel.major) + "." + std::to_string(config.kernel.minor)},
      {"blocks", blocks},
      {"meminfo",
       {{"mem_total_kb", node.total(&ZoneStats::managed) * kb_per_page},
        {"mem_free_kb", node.total(&ZoneStats::free) * kb_per_page},
        {"mem_available_kb", node.available_pages() * kb_per_page}}},
      {"zones", zones},
      {"min_free_kbytes", node.min_free_kbytes},
      {"faults",
       {{"meminfo_unreadable", snapshot.proc_faults.meminfo_unreadable},
        {"zoneinfo_unreadable", snapshot.proc_faults.zoneinfo_unreadable}}},
      {"counters",
       {{"state_writes", c.state_writes},
        {"onlined", c.onlined},
        {"offlined", c.offlined},
        {"refused_writes", c.refused_writes},
        {"interrupted_writes", c.interrupted_writes},
        {"faults_hit", c.faults_hit}}},
      {"last_error", snapshot.last_error},
  };
  // Should text that is not UTF-8 ever get in, it shows as replacement
  // characters: a dump that throws would end the whole device.
  return state.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pasr_sim
