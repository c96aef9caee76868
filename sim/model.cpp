/*
 * Turns a device description into block states and carries out online and offline writes on them
 * while other threads read and edit the same state. write_state parses the request, waits for its
 * turn through hotplug_busy_, then hands over to take_offline or bring_online, which may wait on
 * faults or on a migration. Setters that can affect a waiting write notify changed_, so that it
 * looks at its conditions again. The private helpers expect mutex_ to be held already.
 */
#include "sim/model.h"

#include <algorithm>
#include <cerrno>

namespace pasr_sim {

namespace {

std::vector<uint64_t> block_indexes(const DeviceDescription& description) {
  std::vector<uint64_t> indexes;
  for (const BlockDescription& b : description.blocks) indexes.push_back(b.index);
  return indexes;
}

Blocks initial_blocks(const DeviceDescription& description) {
  Blocks blocks;
  for (const BlockDescription& d : description.blocks) {
    BlockState b;
    b.index = d.index;
    b.phase = d.online ? BlockPhase::kOnline : BlockPhase::kOffline;
    b.zone = d.zone;
    b.contents = d.contents;
    b.faults = d.faults;
    blocks.push_back(b);
  }
  return blocks;
}

std::string block_name(uint64_t index) { return "block " + std::to_string(index); }

}  // namespace

// Both lists come from the same description in the same order, so a slot names the same block in
// indexes_ and in blocks_.
MemoryModel::MemoryModel(const DeviceDescription& description)
    : config_(description.config),
      indexes_(block_indexes(description)),
      blocks_(initial_blocks(description)) {
  proc_faults_.meminfo_unreadable = description.meminfo_unreadable;
  proc_faults_.zoneinfo_unreadable = description.zoneinfo_unreadable;
}

std::optional<size_t> MemoryModel::slot_of(uint64_t index) const {
  // The binary search needs indexes_ ascending, and nothing here sorts it, so the description has
  // to list its blocks in that order. With 32, 33, 40, index 40 gives slot 2, while 35 lands on 40
  // and gives nullopt.
  const auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  if (it == indexes_.end() || *it != index) return std::nullopt;
  return static_cast<size_t>(it - indexes_.begin());
}

ModelSnapshot MemoryModel::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // All four parts are copied under one lock, so the blocks, faults and counters belong to the
  // same moment.
  return ModelSnapshot{blocks_, proc_faults_, counters_, last_error_};
}

BlockState MemoryModel::block(size_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_[slot];
}

ProcFaults MemoryModel::proc_faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proc_faults_;
}

void MemoryModel::count_fault_hit() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counters_.faults_hit;
}

// Takes no lock; a write that misses the notification still asks its abort condition after at most
// about kWaitPoll.
void MemoryModel::wake_waiters() { changed_.notify_all(); }

int MemoryModel::write_state(size_t slot, std::string_view written, const WaitAbort& abort) {
  const std::optional<StateRequest> request = parse_state_request(written);
  Lock lock(mutex_);
  ++counters_.state_writes;
  ++blocks_[slot].state_writes;
  // Text that does not parse still counts as a state write, and is refused without queueing behind
  // a running one.
  if (!request) return refuse(EINVAL);
  // Waits release mutex_, so the lock alone would let two state writes interleave; this flag keeps
  // them apart. A write interrupted here never owned the flag and must leave it set.
  while (hotplug_busy_) {
    if (!wait(lock, abort)) return interrupted();
  }
  hotplug_busy_ = true;
  const int result = *request == StateRequest::kOffline ? take_offline(slot, lock, abort)
                                                        : bring_online(slot, *request, lock, abort);
  hotplug_busy_ = false;
  // Wakes the writes queued on hotplug_busy_, which would otherwise notice only at their next
  // poll.
  changed_.notify_all();
  return result;
}

int MemoryModel::take_offline(size_t slot, Lock& lock, const WaitAbort& abort) {
  if (blocks_[slot].phase != BlockPhase::kOnline) return refuse(EINVAL);
  if (blocks_[slot].faults.refuse_write) {
    ++counters_.faults_hit;
    return refuse(EBUSY);
  }
  // Readers can see this phase during the waits below, and online_block refuses the block
  // meanwhile, so its contents cannot be edited halfway. Every failing exit from here on has to
  // put kOnline back.
  blocks_[slot].phase = BlockPhase::kGoingOffline;
  if (!sit_out_delay(slot, lock, abort)) {
    blocks_[slot].phase = BlockPhase::kOnline;
    return interrupted();
  }
  // Each round checks the hang fault again, since one may be set while the migration is being
  // retried.
  for (;;) {
    if (!sit_out_hang(slot, lock, abort)) {
      blocks_[slot].phase = BlockPhase::kOnline;
      return interrupted();
    }
    if (blocks_[slot].contents.pinned()) {
      blocks_[slot].phase = BlockPhase::kOnline;
      return refuse(EBUSY);
    }
    // Success leaves the block empty and offline. Otherwise the write sleeps until something
    // changes, such as another block's allocation, and tries again; there is no limit on the
    // retries.
    if (migrate_out(blocks_, slot, config_.block_size)) {
      blocks_[slot].phase = BlockPhase::kOffline;
      blocks_[slot].contents = BlockContents{};
      ++counters_.offlined;
      return 0;
    }
    // The kernel keeps retrying the migration until the writer gets a signal.
    if (!wait(lock, abort)) {
      blocks_[slot].phase = BlockPhase::kOnline;
      return interrupted();
    }
  }
}

int MemoryModel::bring_online(size_t slot, StateRequest request, Lock& lock,
                              const WaitAbort& abort) {
  if (blocks_[slot].phase != BlockPhase::kOffline) return refuse(EINVAL);
  if (blocks_[slot].faults.refuse_write) {
    ++counters_.faults_hit;
    return refuse(EBUSY);
  }
  // The phase stays kOffline through both waits, so an interrupted write has nothing to undo.
  // hotplug_busy_ keeps other writes from changing any phase meanwhile, so the check above still
  // holds afterwards.
  if (!sit_out_hang(slot, lock, abort)) return interrupted();
  if (!sit_out_delay(slot, lock, abort)) return interrupted();
  BlockState& b = blocks_[slot];
  // The zone is chosen after the waits and before this block turns online, from the blocks as they
  // are now.
  b.zone = zone_for_online(blocks_, slot, request, config_);
  b.phase = BlockPhase::kOnline;
  b.contents = BlockContents{};
  ++counters_.onlined;
  return 0;
}

// Returning true says only that the write may go on, not that anything changed, so callers loop
// and test their own condition. abort runs with mutex_ held and must not call a method of the
// model that locks it.
bool MemoryModel::wait(Lock& lock, const WaitAbort& abort) {
  if (abort()) return false;
  changed_.wait_for(lock, kWaitPoll);
  return !abort();
}

bool MemoryModel::sit_out_hang(size_t slot, Lock& lock, const WaitAbort& abort) {
  bool counted = false;
  while (blocks_[slot].faults.hang_write) {
    // One write counts a hang once, however many polls it sits through.
    if (!counted) ++counters_.faults_hit;
    counted = true;
    if (!wait(lock, abort)) return false;
  }
  return true;
}

bool MemoryModel::sit_out_delay(size_t slot, Lock& lock, const WaitAbort& abort) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool counted = false;
  for (;;) {
    // The end is worked out afresh each round from a fixed start. If a 500 ms delay is cut to 100
    // ms after 200 ms, the end already lies in the past and the wait is over; a delay of 0 returns
    // at once and counts no fault.
    const Clock::time_point end = start + std::chrono::milliseconds(blocks_[slot].faults.write_delay_ms);
    const Clock::time_point now = Clock::now();
    if (now >= end) return true;
    if (!counted) ++counters_.faults_hit;
    counted = true;
    if (abort()) return false;
    changed_.wait_until(lock, std::min(end, now + kWaitPoll));
    if (abort()) return false;
  }
}

int MemoryModel::refuse(int error) {
  ++counters_.refused_writes;
  return error;
}

int MemoryModel::interrupted() {
  ++counters_.interrupted_writes;
  return EINTR;
}

// The pointer leads into blocks_ and may be used only while the caller holds mutex_.
BlockState* MemoryModel::online_block(uint64_t index, std::string* error) {
  const std::optional<size_t> slot = slot_of(index);
  if (!slot) {
    *error = "no " + block_name(index);
    return nullptr;
  }
  if (blocks_[*slot].phase != BlockPhase::kOnline) {
    *error = block_name(index) + " is not online";
    return nullptr;
  }
  return &blocks_[*slot];
}

std::string MemoryModel::set_allocated(uint64_t index, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string error;
  BlockState* b = online_block(index, &error);
  if (b == nullptr) return error;
  BlockContents& c = b->contents;
  if (bytes % kPageSize != 0) return "bytes must be a multiple of 4096";
  if (bytes > config_.block_size - c.reserved) return "more than " + block_name(index) + " holds";
  const uint64_t kernel = c.slab_reclaimable + c.kernel_misc_reclaimable + c.unmovable;
  // This check also keeps bytes - kernel below from wrapping around.
  if (bytes < kernel) return "less than the kernel memory in " + block_name(index);
  c.allocated = bytes;
  // File pages give way when the total shrinks: with 8 MiB of kernel memory and 20 MiB of file,
  // setting 16 MiB leaves 8 MiB of file.
  c.file = std::min(c.file, bytes - kernel);
  changed_.notify_all();
  return "";
}

std::string MemoryModel::set_file(uint64_t index, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string error;
  BlockState* b = online_block(index, &error);
  if (b == nullptr) return error;
  BlockContents& c = b->contents;
  if (bytes % kPageSize != 0) return "bytes must be a multiple of 4096";
  // What is not file stays as it is and the total follows: 40 MiB allocated with 10 MiB of file,
  // set to 4 MiB of file, becomes 34 MiB allocated.
  const uint64_t others = c.allocated - c.file;
  if (bytes > config_.block_size - c.reserved - others) {
    return "more than " + block_name(index) + " holds";
  }
  c.allocated = others + bytes;
  c.file = bytes;
  changed_.notify_all();
  return "";
}

std::string MemoryModel::set_fault(uint64_t index, FaultKind kind, const std::string& text,
                                   uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<size_t> slot = slot_of(index);
  if (!slot) return "no " + block_name(index);
  // Qualified because the member of the same name hides the free function.
  pasr_sim::set_fault(blocks_[*slot].faults, kind, text, ms);
  changed_.notify_all();
  return "";
}

std::string MemoryModel::clear_faults(uint64_t index, std::optional<FaultKind> kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<size_t> slot = slot_of(index);
  if (!slot) return "no " + block_name(index);
  if (kind) {
    clear_fault(blocks_[*slot].faults, *kind);
  } else {
    blocks_[*slot].faults = BlockFaults{};
  }
  changed_.notify_all();
  return "";
}

void MemoryModel::set_meminfo_unreadable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // No notification, as no state write waits on the proc faults.
  proc_faults_.meminfo_unreadable = on;
}

void MemoryModel::set_zoneinfo_unreadable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  proc_faults_.zoneinfo_unreadable = on;
}

void MemoryModel::clear_all_faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (BlockState& b : blocks_) b.faults = BlockFaults{};
  proc_faults_ = ProcFaults{};
  changed_.notify_all();
}

void MemoryModel::set_last_error(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_error_ = error;
}

}  // namespace pasr_sim
