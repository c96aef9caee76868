#pragma once
// Faults a block's files can be given, from the description or at run time.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pasr_sim {

struct BlockFaults {
  bool refuse_write = false;              // state writes fail with EBUSY
  bool hang_write = false;                // state writes block until interrupted
  bool state_unreadable = false;          // state reads fail with EIO
  std::optional<std::string> state_text;  // state reads show this word instead
  bool allocated_unreadable = false;      // allocated_bytes reads fail with EIO
  uint32_t allocated_delay_ms = 0;        // allocated_bytes reads take this long
  uint32_t write_delay_ms = 0;            // state writes take this long, then go on
};

enum class FaultKind {
  kRefuseWrite,
  kHangWrite,
  kStateUnreadable,
  kStateText,
  kAllocatedUnreadable,
  kAllocatedDelayMs,
  kWriteDelayMs,
};

// What a fault kind takes besides its name.
enum class FaultValue { kNone, kText, kMillis };

constexpr uint32_t kMaxFaultDelayMs = 60000;

std::optional<FaultKind> fault_kind_from_name(std::string_view name);
const char* fault_kind_name(FaultKind kind);
FaultValue fault_value(FaultKind kind);

// text is used by kStateText, ms by kAllocatedDelayMs and kWriteDelayMs.
void set_fault(BlockFaults& faults, FaultKind kind, const std::string& text, uint32_t ms);
void clear_fault(BlockFaults& faults, FaultKind kind);

// The faults that are set, keyed by kind name, as the description writes them.
nlohmann::ordered_json faults_json(const BlockFaults& faults);

}  // namespace pasr_sim
