#pragma once
// The run-time state of the simulated memory blocks.

#include "sim/description.h"

#include <cstdint>
#include <vector>

namespace pasr_sim {

enum class BlockPhase { kOnline, kGoingOffline, kOffline };

struct BlockState {
  uint64_t index = 0;
  BlockPhase phase = BlockPhase::kOnline;
  Zone zone = Zone::kNormal;  // meaningful while the block is in a zone
  BlockContents contents;
  BlockFaults faults;
  uint64_t state_writes = 0;

  // A block being taken offline is still spanned by, and counted in, its zone.
  bool in_zone() const { return phase != BlockPhase::kOffline; }
};

using Blocks = std::vector<BlockState>;  // ascending index

}  // namespace pasr_sim
