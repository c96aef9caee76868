#pragma once
// Host stand-in of the NDK backend's header for the AIDL enumeration
// vendor.xol.memory.pasrmanager.PasrSrc (who asks), in the shape the aidl
// compiler gives it: the enumeration, toString() and ndk::enum_range.

#include <android/binder_enums.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::vendor::xol::memory::pasrmanager {

enum class PasrSrc : int32_t {
  PSI_SERVICE = 0,
  POWER_SERVICE = 1,
  PERF_SERVICE = 2,
  PASR_HAL = 3,
};

// The name of a value, or its number when it has none.
[[nodiscard]] static inline std::string toString(PasrSrc val) {
  switch (val) {
    case PasrSrc::PSI_SERVICE:
      return "PSI_SERVICE";
    case PasrSrc::POWER_SERVICE:
      return "POWER_SERVICE";
    case PasrSrc::PERF_SERVICE:
      return "PERF_SERVICE";
    case PasrSrc::PASR_HAL:
      return "PASR_HAL";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}

}  // namespace aidl::vendor::xol::memory::pasrmanager

namespace ndk::internal {

template <>
constexpr inline std::array<aidl::vendor::xol::memory::pasrmanager::PasrSrc, 4>
    enum_values<aidl::vendor::xol::memory::pasrmanager::PasrSrc> = {
        aidl::vendor::xol::memory::pasrmanager::PasrSrc::PSI_SERVICE,
        aidl::vendor::xol::memory::pasrmanager::PasrSrc::POWER_SERVICE,
        aidl::vendor::xol::memory::pasrmanager::PasrSrc::PERF_SERVICE,
        aidl::vendor::xol::memory::pasrmanager::PasrSrc::PASR_HAL,
};

}  // namespace ndk::internal
