#pragma once
// Requests on DDR segments: one segment (the least-allocated online one, or
// the first one with offline blocks), or every segment in one walk.

#include "state/status.h"

#include <ctime>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

PASR_EXPORT PasrStatus __attemptOffline(uint32_t src, uint32_t pri);
PASR_EXPORT PasrStatus __attemptOnline(uint32_t src, uint32_t pri);
PASR_EXPORT PasrStatus __attemptOfflineAll(uint32_t src, uint32_t pri);
PASR_EXPORT PasrStatus __attemptOnlineAll(uint32_t src, uint32_t pri);

// The budget of the offline candidate search, in microseconds.
constexpr long long kOfflineSearchBudgetUs = 50000;

// Microseconds from t0 to t1; the nanosecond part may be negative and
// truncates toward zero.
long long elapsed_us(const timespec& t0, const timespec& t1);

// Reads the raw monotonic clock; a seam so that tests can drive the budget.
using clock_reader = void (*)(timespec*);
extern clock_reader read_search_clock;

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
