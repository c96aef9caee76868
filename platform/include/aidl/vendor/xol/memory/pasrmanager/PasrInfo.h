#pragma once
// Host stand-in of the NDK backend's header for the AIDL parcelable
// vendor.xol.memory.pasrmanager.PasrInfo, in the shape the aidl compiler
// gives it (without the parcel methods: the host makes no parcels).

#include <android/binder_parcelable_utils.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

namespace aidl::vendor::xol::memory::pasrmanager {

class PasrInfo {
 public:
  typedef std::false_type fixed_size;
  static const char* descriptor;

  int32_t ramSize = 0;
  int32_t segmentSize = 0;
  int32_t numSegments = 0;
  int64_t minFree = 0L;

  inline bool operator==(const PasrInfo& rhs) const { return fields() == rhs.fields(); }
  inline bool operator!=(const PasrInfo& rhs) const { return fields() != rhs.fields(); }
  inline bool operator<(const PasrInfo& rhs) const { return fields() < rhs.fields(); }

  static const ::ndk::parcelable_stability_t _aidl_stability = ::ndk::STABILITY_VINTF;

  inline std::string toString() const {
    return "PasrInfo{ramSize: " + std::to_string(ramSize) + ", segmentSize: " + std::to_string(segmentSize) +
           ", numSegments: " + std::to_string(numSegments) + ", minFree: " + std::to_string(minFree) + "}";
  }

 private:
  std::tuple<const int32_t&, const int32_t&, const int32_t&, const int64_t&> fields() const {
    return std::tie(ramSize, segmentSize, numSegments, minFree);
  }
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
