/*
 * Builds the process-wide record from what the kernel reports, or leaves g_pasr_manager null. The
 * entry point takes the record lock, drops the previous record and then checks for the kernel's
 * directories, allocates a new record and fills it step by step. The steps depend on each other:
 * sizes come first, then block indexes and paths, then the segment table. Any failing step is
 * logged and the partial record is torn down. The caller must hold the service lock, as both
 * service constructors do.
 */
#include "service/startup.h"

#include "kernel/geometry.h"
#include "kernel/statistics.h"
#include "segments/segment_table.h"
#include "state/logging.h"
#include "state/manager_state.h"
#include "state/published_state.h"

#include <cutils/properties.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <shared_mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// A replacement must return SIG_ERR and set errno on failure, because build_manager reads both.
signal_installer install_signal_handler = ::signal;

// Without a handler the default action of SIGALRM would end the process.
void signal_handler(int sig) { ALOGD("Signal_Handler: %d\n", sig); }

namespace {

constexpr const char kMinFreeProperty[] = "ro.vendor.pasr.min_free";
// In megabytes; used when the property is unset or is not a number.
constexpr int32_t kDefaultMinFreeMb = 200;

void log_geometry(const pasr_manager& m, uint16_t per_segment) {
  ALOGD("Init complete!");
  ALOGD("DDR Ram size: %llu MB", static_cast<unsigned long long>(m.ram_size));
  ALOGD("Memblock size: %llu MB", static_cast<unsigned long long>(m.memblock_size));
  ALOGD("DDR Segment size: %llu MB", static_cast<unsigned long long>(m.ddr_segment_size));
  ALOGD("Movable min free mem: %llu MB", static_cast<unsigned long long>(m.min_free));
  ALOGD("Memblock start idx: %llu", static_cast<unsigned long long>(m.memblock_start_idx));
  ALOGD("Memblock end idx: %llu", static_cast<unsigned long long>(m.memblock_end_idx));
  ALOGD("Memblocks per segments: %hu ", per_segment);
  ALOGD("Num DDR Segments: %llu", static_cast<unsigned long long>(m.num_ddr_segments));
}

// Steps after the record exists; false after the failure was logged.
bool build_manager(pasr_manager* m) {
  if (pasr_get_memblock_size(&m->memblock_size) != 0) {
    ALOGE("Couldn't get memblock size");
    return false;
  }
  if (pasr_get_ddr_segment_size(&m->ddr_segment_size) != 0) {
    ALOGE("Couldn't get ddr segment size");
    return false;
  }
  // A segment must consist of whole blocks: 1024 MB over 128 MB leaves 0 and passes, while 192 MB
  // over 128 MB leaves 64 and ends the start-up.
  if (m->ddr_segment_size % m->memblock_size != 0) {
    ALOGE("Memblock size should be in multiples for ddr segment size. PASR is unusable.");
    return false;
  }
  if (pasr_get_ram_size(&m->ram_size) != 0) {
    ALOGE("Couldn't get ddr ram size");
    return false;
  }
  if (pasr_get_memblock_index(m) != 0) {
    ALOGE("Couldn't get memory blocks phys indexes.");
    return false;
  }
  if (pasr_get_allocated_bytes_path(m) != 0) {
    ALOGE("Couldn't get allocated_bytes path. Path may not exists..");
    return false;
  }
  const uint16_t per_segment = memblocks_per_segment(*m);
  // The trailing parentheses value-initialise the entries, and nothrow turns a lack of memory into
  // a null pointer that is logged like the other failures.
  m->source_state.reset(new (std::nothrow) source_state_entry[kNumSources]());
  if (!m->source_state) {
    ALOGE("pasr_manager->source_state alloc failed.");
    return false;
  }
  // A failure may leave part of the table attached to the record; run_startup frees it.
  if (pasr_initialize_segment_info(m) != 0) {
    ALOGE("Couldn't initialize segment information..");
    return false;
  }
  m->min_free = property_get_int32(kMinFreeProperty, kDefaultMinFreeMb);
  if (install_signal_handler(SIGALRM, signal_handler) == SIG_ERR) {
    // Saved at once, since the logging call may change errno.
    const int error = errno;
    ALOGE("Initializing alarm signal failed! error no %d error string %s", error, strerror(error));
    return false;
  }
  // Comes last, so that "Init complete!" in the log means every step has passed.
  log_geometry(*m, per_segment);
  return true;
}

}  // namespace

namespace {

// Expects g_pasr_manager to be null already. Both directory checks precede the allocation, so an
// unsupported kernel leaves nothing to free.
void run_startup() {
  ALOGD("Constructor called for PasrManager. Initialize implementation");
  if (!check_dir_exists("/sys/devices/system/memory")) {
    ALOGE("Memory hotplug is not enabled. Exiting... ");
    return;
  }
  if (!check_dir_exists("/sys/kernel/mem-offline")) {
    ALOGE("Memory-offline kernel driver is not enabled. Exiting...");
    return;
  }
  // The global is set before the record is complete, so that forget_manager can reach a half-built
  // one if an allocation throws. The caller's exclusive record lock keeps queries from seeing it.
  g_pasr_manager = new (std::nothrow) pasr_manager();
  if (g_pasr_manager == nullptr) {
    ALOGE("pasr_manager alloc failed");
    return;
  }
  if (!build_manager(g_pasr_manager)) {
    g_pasr_manager->source_state.reset();
    free_pasrmanager(g_pasr_manager);
    // Queries take a null pointer to mean that there is no manager; a stale one would lead them
    // into freed memory.
    g_pasr_manager = nullptr;
    return;
  }
  show_memblock_states();
}

void forget_manager() {
  if (g_pasr_manager != nullptr) g_pasr_manager->source_state.reset();
  free_pasrmanager(g_pasr_manager);
  g_pasr_manager = nullptr;
  // A path found by an earlier start-up must not survive into the next one.
  allocated_bytes_path.clear();
}

}  // namespace

void pasr_manager_startup() {
  // A second start-up in the process replaces the record of the first,
  // which a query on another thread may be reading.
  std::unique_lock<std::shared_mutex> record(record_lock());
  // Taking the lock exclusively has waited for running queries to finish, and none can begin until
  // this function returns.
  forget_manager();
  differing_seg_sizes = 0;
  // The start-up runs inside the host's constructor of PasrManager: running
  // out of memory anywhere in it (a path string, a directory entry) is a
  // failed start-up like any other, never an exception thrown at the host.
#if defined(__cpp_exceptions)
  try {
    run_startup();
  } catch (const std::bad_alloc&) {
    // The throw may have come at any step; this frees whatever was attached by then, still under
    // the record lock.
    forget_manager();
    ALOGE("pasr_manager alloc failed");
  }
#else
  // Built without exceptions, as on a device, a failed allocation aborts.
  run_startup();
#endif
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
