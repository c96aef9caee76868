#pragma once
// The process-wide state of the service: one pasr_manager record behind
// g_pasr_manager, and the few values that stand beside it.

#include <pasrutils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// State values of segments and memory blocks.
enum : uint8_t {
  PASR_STATE_ONLINE = 0,
  PASR_STATE_OFFLINE = 1,
  PASR_STATE_UNKNOWN = 2,
};

// Number of request sources, the length of the source-state table.
constexpr uint32_t kNumSources = 4;

struct pasr_ddr_segment {
  uint8_t state;
  uint64_t segment_idx;
  uint64_t start_idx;
  uint16_t num_memblks;
  // num_memblks bytes; byte k is the state of memory block start_idx + k.
  std::unique_ptr<uint8_t[]> memblocks_state;
};

struct source_state_entry {
  uint32_t priority;  // PasrPriority entered; 0 when the source is in no state
  uint32_t mode;      // PasrState of that state; 2 once the source has left it
};

// Sizes in MB, indices are memory-block numbers.
struct pasr_manager {
  uint64_t ram_size;
  uint64_t memblock_size;
  uint64_t ddr_segment_size;
  uint64_t memblock_start_idx;
  uint64_t memblock_end_idx;  // inclusive
  uint64_t num_ddr_segments;
  int64_t min_free;  // the property's value widened with its sign; read as unsigned
  std::unique_ptr<pasr_ddr_segment[]> ddr_segments;
  std::unique_ptr<source_state_entry[]> source_state;  // kNumSources entries
};

// Null until start-up succeeds, and for good after it fails.
extern pasr_manager* g_pasr_manager;

// The chosen per-block allocated-bytes path format, with one "%llu" for the
// block index; empty when none was chosen.
extern std::string allocated_bytes_path;

// The memory-offline driver's flag: 0 for equal segment sizes.
extern int32_t differing_seg_sizes;

extern reread_data meminfo_file;
extern reread_data zoneinfo_file;

// Blocks per DDR segment, cut to 16 bits: the one derivation every user calls.
uint16_t memblocks_per_segment(const pasr_manager& manager);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
