#pragma once
// Which kernel memory blocks make up each DDR segment, and which segments
// are offline now, read from sysfs the way the service cuts its table: the
// memory-offline driver's seg_info list when it reports differing segment
// sizes, else equal runs of offline_granule bytes from the lowest Movable
// block. The interface says how many segments there are, not which one a
// request took; the kernel's state files tell.

#include <cstdint>
#include <optional>
#include <vector>

namespace pasr_governor {

struct SegmentBlocks {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t mb = 0;  // count blocks of the kernel's block size
};

// The first num_segments segments; none when the files do not say.
std::optional<std::vector<SegmentBlocks>> read_segment_map(uint32_t num_segments);

// For each segment, how many of its blocks read "offline"; the count stops
// at a block whose state cannot be read, which counts as online.
std::vector<uint64_t> read_offline_blocks(const std::vector<SegmentBlocks>& segments);

// For each segment: every one of its blocks reads "offline".
std::vector<bool> offline_segments(const std::vector<SegmentBlocks>& segments,
                                   const std::vector<uint64_t>& offline_blocks);

// The segments that hold offline blocks but not only those: an offline that
// stopped part-way. The service counts them as online, and brings them back
// first when asked for memory.
uint32_t count_partly_offline(const std::vector<SegmentBlocks>& segments, const std::vector<uint64_t>& offline_blocks);

}  // namespace pasr_governor
