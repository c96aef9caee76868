#pragma once
// The stability a generated parcelable declares, host stand-in. The host
// makes no parcels: calls are in-process.

#include <cstdint>

namespace ndk {

typedef int32_t parcelable_stability_t;
enum {
  STABILITY_LOCAL,
  STABILITY_VINTF,  // @VintfStability
};

}  // namespace ndk
