#pragma once
// The simulated memory: blocks, their contents and faults, and the hotplug
// operations on them. Thread-safe; a state write that has to wait releases
// the lock while it waits, so readers never wait behind it.

#include "sim/block_state.h"
#include "sim/description.h"
#include "sim/hotplug_rules.h"
#include "sim/pressure.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pasr_sim {

struct Counters {
  uint64_t state_writes = 0;
  uint64_t onlined = 0;
  uint64_t offlined = 0;
  uint64_t refused_writes = 0;  // ended with EINVAL or EBUSY
  uint64_t interrupted_writes = 0;
  uint64_t faults_hit = 0;
};

struct ProcFaults {
  bool meminfo_unreadable = false;
  bool zoneinfo_unreadable = false;
};

struct ModelSnapshot {
  Blocks blocks;
  ProcFaults proc_faults;
  Counters counters;
  std::string last_error;
};

// Asked while a state write waits; true ends the write with EINTR.
using WaitAbort = std::function<bool()>;

class MemoryModel {
 public:
  // How often a waiting write looks at its abort condition on its own.
  static constexpr std::chrono::milliseconds kWaitPoll{20};

  explicit MemoryModel(const DeviceDescription& description);

  const DeviceConfig& config() const { return config_; }
  // Block numbers never change, so these need no lock.
  size_t block_count() const { return indexes_.size(); }
  uint64_t block_index(size_t slot) const { return indexes_[slot]; }
  std::optional<size_t> slot_of(uint64_t index) const;

  ModelSnapshot snapshot() const;
  BlockState block(size_t slot) const;
  ProcFaults proc_faults() const;
  void count_fault_hit();

  // A write to memoryN/state: 0, or the errno the writer gets.
  int write_state(size_t slot, std::string_view written, const WaitAbort& abort);
  // Makes waiting writes look at their abort condition now.
  void wake_waiters();

  // Changes made through the control file: "" or why the change is refused.
  std::string set_allocated(uint64_t index, uint64_t bytes);
  std::string set_file(uint64_t index, uint64_t bytes);
  std::string set_fault(uint64_t index, FaultKind kind, const std::string& text, uint32_t ms);
  std::string clear_faults(uint64_t index, std::optional<FaultKind> kind);
  void set_meminfo_unreadable(bool on);
  void set_zoneinfo_unreadable(bool on);
  void clear_all_faults();
  void set_last_error(const std::string& error);

  // /proc/pressure/memory, set through sim-control; locks on its own.
  PressureStall& pressure() { return pressure_; }

 private:
  using Lock = std::unique_lock<std::mutex>;

  int take_offline(size_t slot, Lock& lock, const WaitAbort& abort);
  int bring_online(size_t slot, StateRequest request, Lock& lock, const WaitAbort& abort);
  // Waits for a change or the poll interval; false when the write must end.
  bool wait(Lock& lock, const WaitAbort& abort);
  // Waits while the block has a hang_write fault; false when the write must end.
  bool sit_out_hang(size_t slot, Lock& lock, const WaitAbort& abort);
  // Waits out the block's write_delay_ms from the write's start (a cleared or
  // shortened delay ends it sooner); false when the write must end.
  bool sit_out_delay(size_t slot, Lock& lock, const WaitAbort& abort);
  int refuse(int error);
  int interrupted();
  // The online block with that number, or the reason there is none.
  BlockState* online_block(uint64_t index, std::string* error);

  const DeviceConfig config_;
  const std::vector<uint64_t> indexes_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Blocks blocks_;
  ProcFaults proc_faults_;
  Counters counters_;
  std::string last_error_;
  PressureStall pressure_;
  bool hotplug_busy_ = false;  // one state write at a time, as under the kernel's hotplug lock
};

}  // namespace pasr_sim
