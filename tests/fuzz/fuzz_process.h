#pragma once
// What every fuzz target does around one input: keep the system's log lines
// off stderr, and leave no trace of the input in the process.

namespace pasr_fuzz {

// Lives for one input. Log lines are captured (kept off stderr unless
// PASR_FUZZ_LOG is set) and dropped at the end, so the capture does not grow
// and the input frees what it allocated: libFuzzer runs an input again to
// look for a leak whenever it did not.
class InputScope {
 public:
  InputScope();
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

// Forgets every trace a start-up left in the process: the record (freed),
// the chosen path, the flag, the properties and the sysroot.
void reset_process_state();

// Stops the fuzzer on a broken invariant; the crash is the report.
inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace pasr_fuzz
