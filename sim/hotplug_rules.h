#pragma once
// How the kernel picks a zone for a block coming online, and where the pages
// of a block going offline migrate to.

#include "sim/block_state.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pasr_sim {

enum class StateRequest { kOffline, kOnline, kOnlineMovable, kOnlineKernel };

// The word written to a state file, compared as sysfs does: the text ends at
// the first NUL, and one trailing newline is ignored.
std::optional<StateRequest> parse_state_request(std::string_view written);

// The zone an online request puts an offline block in. Zone spans run from
// the lowest to the highest block in the zone; under contig-zones a plain
// "online" keeps a block inside exactly one of the kernel and Movable spans
// in that zone and sends every other block to the kernel zone, or to Movable
// under movable_node. Under auto-movable it goes to Movable while Movable
// (with CMA, and the block) stays within auto_movable_ratio of the kernel
// zones' boot memory (less CMA), else to the kernel zone.
Zone zone_for_online(const Blocks& blocks, size_t slot, StateRequest request, const DeviceConfig& config);

// What valid_zones lists for a block that is not online: the default zone
// first, then the other candidates.
std::vector<Zone> candidate_zones(const Blocks& blocks, size_t slot, const DeviceConfig& config);

// Moves the allocated bytes of blocks[slot] into other online blocks:
// Movable blocks first, then Normal, DMA32 and DMA, each in ascending order,
// file pages first. When the free room is short, page cache of those blocks
// is dropped (as reclaim would) to make room. Returns false, changing
// nothing, when even that does not make the bytes fit.
bool migrate_out(Blocks& blocks, size_t slot, uint64_t block_size);

}  // namespace pasr_sim
