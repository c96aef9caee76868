#pragma once
// Host stand-in of the NDK backend's header for the AIDL enumeration
// vendor.xol.memory.pasrmanager.PasrPriority (how pressing a request is), in the shape the aidl
// compiler gives it: the enumeration, toString() and ndk::enum_range.

#include <android/binder_enums.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::vendor::xol::memory::pasrmanager {

enum class PasrPriority : int32_t {
  NONE = 0,
  LOW = 1,
  CRITICAL = 2,
  LOW_ACTIVE = 3,
};

// The name of a value, or its number when it has none.
[[nodiscard]] static inline std::string toString(PasrPriority val) {
  switch (val) {
    case PasrPriority::NONE:
      return "NONE";
    case PasrPriority::LOW:
      return "LOW";
    case PasrPriority::CRITICAL:
      return "CRITICAL";
    case PasrPriority::LOW_ACTIVE:
      return "LOW_ACTIVE";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}

}  // namespace aidl::vendor::xol::memory::pasrmanager

namespace ndk::internal {

template <>
constexpr inline std::array<aidl::vendor::xol::memory::pasrmanager::PasrPriority, 4>
    enum_values<aidl::vendor::xol::memory::pasrmanager::PasrPriority> = {
        aidl::vendor::xol::memory::pasrmanager::PasrPriority::NONE,
        aidl::vendor::xol::memory::pasrmanager::PasrPriority::LOW,
        aidl::vendor::xol::memory::pasrmanager::PasrPriority::CRITICAL,
        aidl::vendor::xol::memory::pasrmanager::PasrPriority::LOW_ACTIVE,
};

}  // namespace ndk::internal
