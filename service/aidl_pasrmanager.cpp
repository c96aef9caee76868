/*
 * Serves the AIDL interface by turning each call into plain 32-bit numbers, running the matching
 * engine or query function under service_lock() and writing the answer through the out-parameter.
 * Methods that answer with a status share one template; the others take the lock themselves. Each
 * method returns an ok binder status, so a refusal shows only in the returned AidlStatus, or as a
 * null lease. The object keeps no memory state: the tables belong to the process and are shared
 * with PasrManager.
 */
#include <pasrmanager/AidlPasrManager.h>

#include "hotplug/segment_ops.h"
#include "report/segment_figures.h"
#include "report/segment_report.h"
#include "service/aidl_state_lease.h"
#include "service/queries.h"
#include "service/service_lock.h"
#include "service/startup.h"
#include "sources/source_states.h"

#include <mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

namespace {

using Guard = std::lock_guard<std::mutex>;
using ::ndk::ScopedAStatus;

// A wire value as the engines take it: any int, its 32 bits unsigned.
template <typename Enum>
uint32_t u32(Enum value) {
  // Going through int32_t first keeps the bit pattern: a wire value of -1 arrives as 4294967295.
  // No value is refused here; judging it is left to the engine.
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The status crosses from the engine's enum to the AIDL one by its number, so both enums must
// number their values alike.
template <typename Engine, typename... Args>
ScopedAStatus serialised(AidlPasrManager::AidlStatus* result, Engine engine, Args... args) {
  int32_t status;
  {
    Guard guard(service_lock());
    status = static_cast<int32_t>(engine(args...));
  }
  *result = static_cast<AidlPasrManager::AidlStatus>(status);
  return ScopedAStatus::ok();
}

}  // namespace

// The lock covers the whole start-up because that frees and replaces the record which requests
// work on. A failed start-up is not reported to the host.
AidlPasrManager::AidlPasrManager() {
  Guard guard(service_lock());
  pasr_manager_startup();
}

// The strong reference keeps the HIDL object alive as long as this one, so its destructor, which
// logs an error, does not run before.
AidlPasrManager::AidlPasrManager(const ::android::sp<PasrManager>& started) : started_(started) {}

AidlPasrManager::~AidlPasrManager() = default;

ScopedAStatus AidlPasrManager::attemptOffline(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __attemptOffline, u32(src), u32(pri));
}

ScopedAStatus AidlPasrManager::attemptOnline(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __attemptOnline, u32(src), u32(pri));
}

ScopedAStatus AidlPasrManager::attemptOfflineAll(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __attemptOfflineAll, u32(src), u32(pri));
}

ScopedAStatus AidlPasrManager::attemptOnlineAll(AidlSrc src, AidlPriority pri, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __attemptOnlineAll, u32(src), u32(pri));
}

ScopedAStatus AidlPasrManager::getPasrInfo(AidlInfo* _aidl_return) {
  ::vendor::xol::memory::pasrmanager::V1_0::PasrInfo info;
  {
    // Lock order is service lock, then the record lock inside pasr_info(), the same as during
    // start-up. The call waits for a running request.
    Guard guard(service_lock());
    info = pasr_info();
  }
  // The same bits in AIDL's signed fields.
  _aidl_return->ramSize = static_cast<int32_t>(info.ramSize);
  _aidl_return->segmentSize = static_cast<int32_t>(info.segmentSize);
  _aidl_return->numSegments = static_cast<int32_t>(info.numSegments);
  _aidl_return->minFree = static_cast<int64_t>(info.minFree);
  return ScopedAStatus::ok();
}

ScopedAStatus AidlPasrManager::getOnlineCount(int32_t* _aidl_return) {
  Guard guard(service_lock());
  *_aidl_return = static_cast<int32_t>(count_segments_in_state(PASR_STATE_ONLINE));
  return ScopedAStatus::ok();
}

ScopedAStatus AidlPasrManager::getOfflineCount(int32_t* _aidl_return) {
  Guard guard(service_lock());
  *_aidl_return = static_cast<int32_t>(count_segments_in_state(PASR_STATE_OFFLINE));
  return ScopedAStatus::ok();
}

ScopedAStatus AidlPasrManager::stateEnter(AidlSrc src, AidlPriority pri, AidlState mode, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __stateEnter, u32(src), u32(pri), u32(mode));
}

ScopedAStatus AidlPasrManager::stateExit(AidlSrc src, AidlStatus* _aidl_return) {
  return serialised(_aidl_return, __stateExit, u32(src));
}

ScopedAStatus AidlPasrManager::getSegmentAllocatedMem(int32_t segment, int32_t* _aidl_return) {
  // A negative segment is not caught here: -1 is passed on as 4294967295.
  Guard guard(service_lock());
  *_aidl_return = segment_allocated_mb(static_cast<uint32_t>(segment));
  return ScopedAStatus::ok();
}

ScopedAStatus AidlPasrManager::getSegmentAllocatedMemAll(std::vector<int32_t>* _aidl_return) {
  Guard guard(service_lock());
  *_aidl_return = all_segment_figures();
  return ScopedAStatus::ok();
}

ScopedAStatus AidlPasrManager::stateEnterLease(AidlSrc src, AidlPriority pri, AidlState mode,
                                               std::shared_ptr<AidlLease>* _aidl_return) {
  // Starts empty, so the assignment under the lock ends no older lease; ending one there would
  // lock the same mutex twice in one thread.
  std::shared_ptr<AidlLease> lease;
  {
    Guard guard(service_lock());
    // Entering the state and noting which holding it produced happen under one lock, so no other
    // request can change the source in between.
    lease = enter_state_by_lease(u32(src), u32(pri), u32(mode));
  }
  // Outside the lock: a lease the out-parameter held ends when replaced,
  // and its end takes the lock.
  *_aidl_return = std::move(lease);
  return ScopedAStatus::ok();
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
