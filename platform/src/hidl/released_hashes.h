#pragma once
// Inside the platform library: the hashes interface/current.txt releases,
// which getHashChain() answers (the build turns current.txt into
// pasr_released_hashes.inc).

#include <hidl/HidlSupport.h>

#include <cstdint>

namespace pasr_host {
namespace detail {

// The released sha256 of the interface named descriptor
// ("package@version::IName"), or all zeros when it was never released.
::android::hardware::hidl_array<uint8_t, 32> released_hash(const char* descriptor);

}  // namespace detail
}  // namespace pasr_host
