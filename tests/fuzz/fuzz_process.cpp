#include "tests/fuzz/fuzz_process.h"

#include "segments/segment_table.h"
#include "state/manager_state.h"

#include <host/log_capture.h>
#include <android-base/properties.h>
#include <sysroot/sysroot.h>

#include <cstdlib>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace pasr_fuzz {

namespace {

pasr_host::LogCapture& capture() {
  // Lives to exit; PASR_FUZZ_LOG=1 shows the lines, for a reproducer run by hand.
  static auto* instance = new pasr_host::LogCapture(getenv("PASR_FUZZ_LOG") != nullptr);
  return *instance;
}

}  // namespace

InputScope::InputScope() { capture(); }

InputScope::~InputScope() { capture().take(); }

void reset_process_state() {
  impl::free_pasrmanager(impl::g_pasr_manager);
  impl::g_pasr_manager = nullptr;
  impl::allocated_bytes_path.clear();
  impl::differing_seg_sizes = 0;
  android::base::SetProperty("ro.vendor.pasr.min_free", "");  // the one property read
  sysroot_set(nullptr);
}

}  // namespace pasr_fuzz

// Defaults of the sanitizers in every fuzz target, so that a reproducer run
// by hand behaves as under scripts/fuzz.sh; ASAN_OPTIONS still overrides them.
// A driver number can ask for a table of billions of segments: that
// allocation must fail cleanly (the system checks for null), not abort, and
// anything over 32 MB is refused before the fuzzer's malloc limit sees it.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32:detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
