/*
 * Ties the fault kinds to their names and value types through one table, and sets, clears or
 * reports the matching members of a BlockFaults. A reader of a description looks the name up, asks
 * which type of value the kind takes, and passes that value to set_fault. The table, the two
 * switches and faults_json each list the kinds, so a new kind has to be added to all of them.
 */
#include "sim/faults.h"

namespace pasr_sim {

namespace {

struct KindEntry {
  FaultKind kind;
  const char* name;
  FaultValue value;
};

// The names are spelled again in faults_json; the two must agree for its output to be readable as
// a "faults" object.
constexpr KindEntry kKinds[] = {
    {FaultKind::kRefuseWrite, "refuse_write", FaultValue::kNone},
    {FaultKind::kHangWrite, "hang_write", FaultValue::kNone},
    {FaultKind::kStateUnreadable, "state_unreadable", FaultValue::kNone},
    {FaultKind::kStateText, "state_text", FaultValue::kText},
    {FaultKind::kAllocatedUnreadable, "allocated_unreadable", FaultValue::kNone},
    {FaultKind::kAllocatedDelayMs, "allocated_delay_ms", FaultValue::kMillis},
    {FaultKind::kWriteDelayMs, "write_delay_ms", FaultValue::kMillis},
};

// A kind without a row falls back to the first one and would pass for refuse_write.
const KindEntry& entry(FaultKind kind) {
  for (const KindEntry& e : kKinds) {
    if (e.kind == kind) return e;
  }
  return kKinds[0];
}

}  // namespace

// The match is exact, including case. An unknown name gives nullopt, which parse_block_faults
// turns into an error.
std::optional<FaultKind> fault_kind_from_name(std::string_view name) {
  for (const KindEntry& e : kKinds) {
    if (name == e.name) return e.kind;
  }
  return std::nullopt;
}

const char* fault_kind_name(FaultKind kind) { return entry(kind).name; }

FaultValue fault_value(FaultKind kind) { return entry(kind).value; }

// Uses text only for kStateText and ms only for the two delays; callers pass "" or 0 for what
// doesn't apply. The limit on ms is the caller's to check.
void set_fault(BlockFaults& faults, FaultKind kind, const std::string& text, uint32_t ms) {
  switch (kind) {
    case FaultKind::kRefuseWrite: faults.refuse_write = true; break;
    case FaultKind::kHangWrite: faults.hang_write = true; break;
    case FaultKind::kStateUnreadable: faults.state_unreadable = true; break;
    case FaultKind::kStateText: faults.state_text = text; break;
    case FaultKind::kAllocatedUnreadable: faults.allocated_unreadable = true; break;
    case FaultKind::kAllocatedDelayMs: faults.allocated_delay_ms = ms; break;
    case FaultKind::kWriteDelayMs: faults.write_delay_ms = ms; break;
  }
}

// A delay of 0 means no fault, so setting a delay to 0 has the same effect as clearing it.
void clear_fault(BlockFaults& faults, FaultKind kind) {
  switch (kind) {
    case FaultKind::kRefuseWrite: faults.refuse_write = false; break;
    case FaultKind::kHangWrite: faults.hang_write = false; break;
    case FaultKind::kStateUnreadable: faults.state_unreadable = false; break;
    case FaultKind::kStateText: faults.state_text.reset(); break;
    case FaultKind::kAllocatedUnreadable: faults.allocated_unreadable = false; break;
    case FaultKind::kAllocatedDelayMs: faults.allocated_delay_ms = 0; break;
    case FaultKind::kWriteDelayMs: faults.write_delay_ms = 0; break;
  }
}

// Lists only the faults in force and gives {} when there are none. The ordered type keeps the
// members in the order written here.
nlohmann::ordered_json faults_json(const BlockFaults& faults) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (faults.refuse_write) out["refuse_write"] = true;
  if (faults.hang_write) out["hang_write"] = true;
  if (faults.state_unreadable) out["state_unreadable"] = true;
  // Tests whether a text is set, not what it holds.
  if (faults.state_text) out["state_text"] = *faults.state_text;
  if (faults.allocated_unreadable) out["allocated_unreadable"] = true;
  if (faults.allocated_delay_ms != 0) out["allocated_delay_ms"] = faults.allocated_delay_ms;
  if (faults.write_delay_ms != 0) out["write_delay_ms"] = faults.write_delay_ms;
  return out;
}

}  // namespace pasr_sim
