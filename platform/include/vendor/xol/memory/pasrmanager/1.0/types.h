/*
 * Defines the values exchanged through the pasrmanager interfaces, together with their text form
 * and the comparison of PasrInfo. The enum numbers and the struct layout are a contract between
 * client and service, so changing either breaks a peer built with the old ones. The functions are
 * static inline, which lets several source files include them.
 */
#pragma once
// Types of vendor.xol.memory.pasrmanager@1.0 (interface/1.0/types.hal).

#include <hidl/HidlSupport.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace vendor {
namespace xol {
namespace memory {
namespace pasrmanager {
namespace V1_0 {

enum class PasrSrc : uint32_t {
  PSI_SERVICE = 0u,
  POWER_SERVICE = 1u,
  PERF_SERVICE = 2u,
  PASR_HAL = 3u,
};

// The numbers do not rank LOW_ACTIVE beside LOW: it is 3, above CRITICAL at 2. Compare for
// equality rather than with < or >.
enum class PasrPriority : uint32_t {
  NONE = 0u,
  LOW = 1u,
  CRITICAL = 2u,
  LOW_ACTIVE = 3u,
};

enum class PasrState : uint32_t {
  ONLINE = 0u,
  OFFLINE = 1u,
};

// Unlike status_t, success is not 0, and no enumerator is. A Return built from a failed Status
// holds a value-initialised PasrStatus, which is 0 and so matches none of these.
enum class PasrStatus : int32_t {
  PASR_ERROR = -10,
  PASR_OFFLINED = 1,
  PASR_ONLINED = 2,
  PASR_SUCCESS = 3,
};

// The explicit alignments give 32-bit and 64-bit builds one layout. The three uint32_t fields end
// at byte 12, minFree moves up to 16, and the size is 24, with bytes 12 to 15 as padding.
struct PasrInfo final {
  uint32_t ramSize __attribute__((aligned(4)));
  uint32_t segmentSize __attribute__((aligned(4)));
  uint32_t numSegments __attribute__((aligned(4)));
  uint64_t minFree __attribute__((aligned(8)));
};

// These stop the build if an edit to the struct moves a field or changes its size.
static_assert(offsetof(PasrInfo, ramSize) == 0, "wrong offset");
static_assert(offsetof(PasrInfo, segmentSize) == 4, "wrong offset");
static_assert(offsetof(PasrInfo, numSegments) == 8, "wrong offset");
static_assert(offsetof(PasrInfo, minFree) == 16, "wrong offset");
static_assert(sizeof(PasrInfo) == 24, "wrong size");
static_assert(alignof(PasrInfo) == 8, "wrong alignment");

// A value outside an enum prints as its number.
static inline std::string toString(PasrSrc o) {
  // Without a default case, a compiler can warn when a new enumerator is not handled here. A value
  // such as static_cast<PasrSrc>(7) falls through and prints as "7".
  switch (o) {
    case PasrSrc::PSI_SERVICE: return "PSI_SERVICE";
    case PasrSrc::POWER_SERVICE: return "POWER_SERVICE";
    case PasrSrc::PERF_SERVICE: return "PERF_SERVICE";
    case PasrSrc::PASR_HAL: return "PASR_HAL";
  }
  return std::to_string(static_cast<uint32_t>(o));
}

static inline std::string toString(PasrPriority o) {
  switch (o) {
    case PasrPriority::NONE: return "NONE";
    case PasrPriority::LOW: return "LOW";
    case PasrPriority::CRITICAL: return "CRITICAL";
    case PasrPriority::LOW_ACTIVE: return "LOW_ACTIVE";
  }
  return std::to_string(static_cast<uint32_t>(o));
}

static inline std::string toString(PasrState o) {
  switch (o) {
    case PasrState::ONLINE: return "ONLINE";
    case PasrState::OFFLINE: return "OFFLINE";
  }
  return std::to_string(static_cast<uint32_t>(o));
}

static inline std::string toString(PasrStatus o) {
  switch (o) {
    case PasrStatus::PASR_ERROR: return "PASR_ERROR";
    case PasrStatus::PASR_OFFLINED: return "PASR_OFFLINED";
    case PasrStatus::PASR_ONLINED: return "PASR_ONLINED";
    case PasrStatus::PASR_SUCCESS: return "PASR_SUCCESS";
  }
  // The cast is to a signed type, as the enum has, so an unlisted -5 prints as "-5" and not as a
  // huge number.
  return std::to_string(static_cast<int32_t>(o));
}

static inline std::string toString(const PasrInfo& o) {
  return "{.ramSize = " + std::to_string(o.ramSize) +
         ", .segmentSize = " + std::to_string(o.segmentSize) +
         ", .numSegments = " + std::to_string(o.numSegments) +
         ", .minFree = " + std::to_string(o.minFree) + "}";
}

// For gtest's messages.
static inline void PrintTo(PasrSrc o, std::ostream* os) { *os << toString(o); }
// gtest finds these by argument-dependent lookup, so they must stay in the namespace of their
// types.
static inline void PrintTo(PasrPriority o, std::ostream* os) { *os << toString(o); }
static inline void PrintTo(PasrState o, std::ostream* os) { *os << toString(o); }
static inline void PrintTo(PasrStatus o, std::ostream* os) { *os << toString(o); }
static inline void PrintTo(const PasrInfo& o, std::ostream* os) { *os << toString(o); }

// Compares field by field because the padding before minFree may hold anything, which would make
// memcmp() unreliable.
static inline bool operator==(const PasrInfo& lhs, const PasrInfo& rhs) {
  return lhs.ramSize == rhs.ramSize && lhs.segmentSize == rhs.segmentSize &&
         lhs.numSegments == rhs.numSegments && lhs.minFree == rhs.minFree;
}

static inline bool operator!=(const PasrInfo& lhs, const PasrInfo& rhs) { return !(lhs == rhs); }

}  // namespace V1_0
}  // namespace pasrmanager
}  // namespace memory
}  // namespace xol
}  // namespace vendor
