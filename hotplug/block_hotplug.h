#pragma once
// Taking one memory block offline or online through its sysfs state file.
// The state read back after the write decides, never the write's result.
// Online writes "online_movable" where the block's valid_zones lists Movable
// but not first, and logs an error when the block comes back outside Movable.

#include <cstdint>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// 0 when the block is confirmed in the wanted state; the negative result of
// the first state read when that read fails; 1 on any other failure.
int32_t pasr_offline_block(uint64_t memblock_index);
int32_t pasr_online_block(uint64_t memblock_index);

// Seconds that bound the offline write.
constexpr unsigned kOfflineWriteAlarmSeconds = 7;

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
