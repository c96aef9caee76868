#pragma once
// Types of android.hidl.base@1.0: what getDebugInfo() tells of a service.

#include <cstdint>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct DebugInfo final {
  enum class Architecture : int32_t {
    UNKNOWN = 0,
    IS_64BIT = 1,
    IS_32BIT = 2,
  };

  int32_t pid __attribute__((aligned(4)));
  uint64_t ptr __attribute__((aligned(8)));
  Architecture arch __attribute__((aligned(4)));
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
