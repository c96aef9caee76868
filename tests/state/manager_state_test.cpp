#include "state/manager_state.h"

#include <gtest/gtest.h>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

TEST(ManagerState, MemblocksPerSegment) {
  struct Case {
    uint64_t block_mb, segment_mb;
    uint16_t expected;
  };
  const Case cases[] = {
      {128, 512, 4},
      {128, 128, 1},
      {512, 128, 1},      // a block larger than a segment: one block each
      {1, 65536, 0},      // a multiple of 65536 cuts to 0
      {1, 65537, 1},
  };
  for (const Case& c : cases) {
    impl::pasr_manager m = {};
    m.memblock_size = c.block_mb;
    m.ddr_segment_size = c.segment_mb;
    EXPECT_EQ(impl::memblocks_per_segment(m), c.expected) << c.block_mb << "/" << c.segment_mb;
  }
}
