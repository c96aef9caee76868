#pragma once
// The interface's result values, as the engines return them.

#include "state/export.h"

#include <vendor/xol/memory/pasrmanager/1.0/types.h>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

using ::vendor::xol::memory::pasrmanager::V1_0::PasrStatus;

// Priorities and modes as the engines compare them: plain unsigned values.
enum : uint32_t {
  PRIORITY_NONE = 0,
  PRIORITY_LOW = 1,
  PRIORITY_CRITICAL = 2,
  PRIORITY_LOW_ACTIVE = 3,
};
enum : uint32_t {
  MODE_ONLINE = 0,
  MODE_OFFLINE = 1,
  MODE_LEFT = 2,  // stored when a source leaves its state
};

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
