/*
 * Serves HIDL 1.0 and 1.1 on the same engine functions. A 1.0 request first has its source
 * checked, then its enums become numbers and the engine runs under service_lock(); a 1.1 request
 * brings raw numbers and skips the check. The geometry, count and allocated-memory queries do not
 * take that lock here, so they need not wait for a request to finish. The record they all read is
 * set up by the constructor.
 */
#include "service/PasrManager.h"

#include "hotplug/segment_ops.h"
#include "report/segment_report.h"
#include "service/queries.h"
#include "service/service_lock.h"
#include "service/startup.h"
#include "sources/source_states.h"
#include "state/logging.h"

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using ::android::hardware::Void;
using ::android::hidl::allocator::V1_0::IAllocator;

namespace {

using Guard = std::lock_guard<std::mutex>;

// Version 1.0 clients speak only as PSI_SERVICE or POWER_SERVICE.
bool refuse_v1_0_source(PasrSrc src) {
  // Sources 0 and 1 pass; 2 and above are refused before the lock is taken, so such a call neither
  // waits nor reaches an engine.
  const uint32_t value = static_cast<uint32_t>(src);
  if (value < 2) return false;
  ALOGE("Invalid source: %d", static_cast<int>(value));
  return true;
}

// The guard lives until the engine's status has been returned. It is the mutex the AIDL object
// uses too, so requests from both interfaces queue behind each other.
template <typename Engine, typename... Args>
PasrStatus serialised(Engine engine, Args... args) {
  Guard guard(service_lock());
  return engine(args...);
}

uint32_t u32(PasrPriority p) { return static_cast<uint32_t>(p); }
uint32_t u32(PasrSrc s) { return static_cast<uint32_t>(s); }
uint32_t u32(PasrState m) { return static_cast<uint32_t>(m); }

}  // namespace

// Each construction starts afresh: the former record is freed, and every service object in the
// process then works on the new one.
PasrManager::PasrManager() {
  Guard guard(service_lock());
  pasr_manager_startup();
}

// Frees nothing: the record behind g_pasr_manager belongs to the process and may still serve
// another object.
PasrManager::~PasrManager() {
  ALOGE("Destructor called for PasrManager. Something went wrong with pasr daemon");
}

Return<PasrStatus> PasrManager::attemptOffline(PasrSrc src, PasrPriority pri) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__attemptOffline, u32(src), u32(pri));
}

Return<PasrStatus> PasrManager::attemptOnline(PasrSrc src, PasrPriority pri) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__attemptOnline, u32(src), u32(pri));
}

Return<PasrStatus> PasrManager::attemptOfflineAll(PasrSrc src, PasrPriority pri) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__attemptOfflineAll, u32(src), u32(pri));
}

Return<PasrStatus> PasrManager::attemptOnlineAll(PasrSrc src, PasrPriority pri) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__attemptOnlineAll, u32(src), u32(pri));
}

Return<void> PasrManager::getPasrInfo(getPasrInfo_cb _hidl_cb) {
  // The argument is complete before the callback runs, so the record lock is already released and
  // a slow callback holds up no start-up.
  _hidl_cb(pasr_info());
  return Void();
}

// While a request is moving segments this counts the states reached so far, so two calls in a row
// may differ.
Return<uint32_t> PasrManager::getOnlineCount() {
  return count_segments_in_state(PASR_STATE_ONLINE);
}

Return<uint32_t> PasrManager::getOfflineCount() {
  return count_segments_in_state(PASR_STATE_OFFLINE);
}

Return<PasrStatus> PasrManager::stateEnter(PasrSrc src, PasrPriority pri, PasrState mode) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__stateEnter, u32(src), u32(pri), u32(mode));
}

Return<PasrStatus> PasrManager::stateExit(PasrSrc src) {
  if (refuse_v1_0_source(src)) return PasrStatus::PASR_ERROR;
  return serialised(__stateExit, u32(src));
}

Return<int32_t> PasrManager::getSegmentAllocatedMem(uint32_t segment) {
  return segment_allocated_mb(segment);
}

Return<void> PasrManager::getSegmentAllocatedMemAll(getSegmentAllocatedMemAll_cb _hidl_cb) {
  // The report stays in a local variable so that its region lives until the callback has returned.
  SegmentReport report = collect_segment_report(IAllocator::getService("ashmem"));
  _hidl_cb(report.region, report.count);
  return Void();
}

// Unlike the 1.0 method, this lets sources of 2 and above through to the engine.
Return<PasrStatus> PasrManager::attemptOffline_1_1(uint32_t src, uint32_t pri) {
  return serialised(__attemptOffline, src, pri);
}

Return<PasrStatus> PasrManager::attemptOnline_1_1(uint32_t src, uint32_t pri) {
  return serialised(__attemptOnline, src, pri);
}

Return<PasrStatus> PasrManager::attemptOfflineAll_1_1(uint32_t src, uint32_t pri) {
  return serialised(__attemptOfflineAll, src, pri);
}

Return<PasrStatus> PasrManager::attemptOnlineAll_1_1(uint32_t src, uint32_t pri) {
  return serialised(__attemptOnlineAll, src, pri);
}

Return<PasrStatus> PasrManager::stateEnter_1_1(uint32_t src, uint32_t pri, uint32_t mode) {
  return serialised(__stateEnter, src, pri, mode);
}

Return<PasrStatus> PasrManager::stateExit_1_1(uint32_t src) {
  return serialised(__stateExit, src);
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
