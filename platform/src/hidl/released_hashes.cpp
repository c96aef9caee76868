// The hashes of interface/current.txt, looked up by descriptor.

#include "released_hashes.h"

#include <cstring>

namespace pasr_host {
namespace detail {
namespace {

struct ReleasedHash {
  const char* descriptor;
  uint8_t sha256[32];
};

// { "vendor.xol.memory.pasrmanager@1.0::IPasrManager", {0x41, ...} }, ...
const ReleasedHash kReleased[] = {
#include "pasr_released_hashes.inc"
};

}  // namespace

::android::hardware::hidl_array<uint8_t, 32> released_hash(const char* descriptor) {
  for (const ReleasedHash& entry : kReleased) {
    if (std::strcmp(entry.descriptor, descriptor) == 0)
      return ::android::hardware::hidl_array<uint8_t, 32>(entry.sha256);
  }
  return {};
}

}  // namespace detail
}  // namespace pasr_host
