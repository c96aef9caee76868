#pragma once
// Host stand-in of the NDK backend's header for the AIDL enumeration
// vendor.xol.memory.pasrmanager.PasrState (the state a source holds the memory in), in the shape the aidl
// compiler gives it: the enumeration, toString() and ndk::enum_range.

#include <android/binder_enums.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::vendor::xol::memory::pasrmanager {

enum class PasrState : int32_t {
  ONLINE = 0,
  OFFLINE = 1,
};

// The name of a value, or its number when it has none.
[[nodiscard]] static inline std::string toString(PasrState val) {
  switch (val) {
    case PasrState::ONLINE:
      return "ONLINE";
    case PasrState::OFFLINE:
      return "OFFLINE";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}

}  // namespace aidl::vendor::xol::memory::pasrmanager

namespace ndk::internal {

template <>
constexpr inline std::array<aidl::vendor::xol::memory::pasrmanager::PasrState, 2>
    enum_values<aidl::vendor::xol::memory::pasrmanager::PasrState> = {
        aidl::vendor::xol::memory::pasrmanager::PasrState::ONLINE,
        aidl::vendor::xol::memory::pasrmanager::PasrState::OFFLINE,
};

}  // namespace ndk::internal
