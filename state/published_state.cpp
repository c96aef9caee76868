#include "state/published_state.h"

#include <new>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

std::mutex& table_lock() {
  // Outlives every caller, also at exit; never allocated.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* lock = new (storage) std::mutex();
  return *lock;
}

std::shared_mutex& record_lock() {
  alignas(std::shared_mutex) static unsigned char storage[sizeof(std::shared_mutex)];
  static std::shared_mutex* lock = new (storage) std::shared_mutex();
  return *lock;
}

void publish_block_state(pasr_ddr_segment& segment, uint64_t memblock_index, uint8_t state) {
  std::lock_guard<std::mutex> guard(table_lock());
  segment.memblocks_state[memblock_index - segment.start_idx] = state;
}

void publish_segment_state(pasr_ddr_segment& segment, uint8_t state) {
  std::lock_guard<std::mutex> guard(table_lock());
  segment.state = state;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
