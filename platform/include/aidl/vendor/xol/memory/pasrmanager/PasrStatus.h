#pragma once
// Host stand-in of the NDK backend's header for the AIDL enumeration
// vendor.xol.memory.pasrmanager.PasrStatus (what a request came to), in the shape the aidl
// compiler gives it: the enumeration, toString() and ndk::enum_range.

#include <android/binder_enums.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::vendor::xol::memory::pasrmanager {

enum class PasrStatus : int32_t {
  PASR_ERROR = -10,
  PASR_OFFLINED = 1,
  PASR_ONLINED = 2,
  PASR_SUCCESS = 3,
};

// The name of a value, or its number when it has none.
[[nodiscard]] static inline std::string toString(PasrStatus val) {
  switch (val) {
    case PasrStatus::PASR_ERROR:
      return "PASR_ERROR";
    case PasrStatus::PASR_OFFLINED:
      return "PASR_OFFLINED";
    case PasrStatus::PASR_ONLINED:
      return "PASR_ONLINED";
    case PasrStatus::PASR_SUCCESS:
      return "PASR_SUCCESS";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}

}  // namespace aidl::vendor::xol::memory::pasrmanager

namespace ndk::internal {

template <>
constexpr inline std::array<aidl::vendor::xol::memory::pasrmanager::PasrStatus, 4>
    enum_values<aidl::vendor::xol::memory::pasrmanager::PasrStatus> = {
        aidl::vendor::xol::memory::pasrmanager::PasrStatus::PASR_ERROR,
        aidl::vendor::xol::memory::pasrmanager::PasrStatus::PASR_OFFLINED,
        aidl::vendor::xol::memory::pasrmanager::PasrStatus::PASR_ONLINED,
        aidl::vendor::xol::memory::pasrmanager::PasrStatus::PASR_SUCCESS,
};

}  // namespace ndk::internal
