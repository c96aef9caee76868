// Running out of memory during start-up. The test binary replaces operator
// new so that the n-th allocation made inside the PasrManager constructor
// fails, for every n until a start-up completes without meeting one: each
// failure must leave either no manager or a whole one, nothing may be thrown
// out of the constructor, and a failed start-up must give back everything it
// allocated. The allocations of the platform's reference counting, made
// before the constructor runs, are left alone: their failure is the host's
// new failing, like the allocation of the object itself.

#include "service/PasrManager.h"
#include "state/manager_state.h"
#include "tests/fixtures/tree_test.h"

#include <utils/RefBase.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations left before the next one fails; negative: none fails.
std::atomic<long> g_allocations_left{-1};
// Allocations made by new and not yet deleted.
std::atomic<long> g_live_allocations{0};

bool allocation_fails() {
  long left = g_allocations_left.load();
  while (left >= 0) {
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) return left == 0;
  }
  return false;
}

void* allocate(size_t size) {
  if (allocation_fails()) return nullptr;
  void* p = malloc(size == 0 ? 1 : size);
  if (p != nullptr) ++g_live_allocations;
  return p;
}

void release(void* p) {
  if (p != nullptr) --g_live_allocations;
  free(p);
}

}  // namespace

// The replacements hand malloc's memory to free: GCC cannot tell that they
// are the matched pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

using StartupOutOfMemory = TreeTest;

// The allocations that new makes for a reference-counted object before its
// constructor runs: the object and its reference counts.
long base_allocations() {
  struct Counted : android::RefBase {};
  const long plenty = 1L << 40;
  g_allocations_left = plenty;
  android::sp<Counted> counted = new Counted();
  const long used = plenty - g_allocations_left.exchange(-1);
  return used;
}

// The table of lay_out_phone as a complete start-up builds it: three online
// segments of four online blocks from block 4, and the sources' table.
void expect_whole_phone(const impl::pasr_manager& m, long n) {
  ASSERT_EQ(m.num_ddr_segments, 3u) << "allocation " << n;
  ASSERT_NE(m.ddr_segments, nullptr) << "allocation " << n;
  EXPECT_NE(m.source_state, nullptr) << "allocation " << n;
  for (uint64_t k = 0; k < 3; ++k) {
    const impl::pasr_ddr_segment& s = m.ddr_segments[k];
    EXPECT_EQ(s.segment_idx, k) << "allocation " << n;
    EXPECT_EQ(s.start_idx, 4 + 4 * k) << "allocation " << n;
    EXPECT_EQ(s.num_memblks, 4) << "allocation " << n;
    EXPECT_EQ(s.state, 0) << "allocation " << n;
    ASSERT_NE(s.memblocks_state, nullptr) << "allocation " << n << ", segment " << k;
    for (uint16_t b = 0; b < 4; ++b) EXPECT_EQ(s.memblocks_state[b], 0) << "allocation " << n;
  }
}

// Fails the n-th allocation of the constructor for every n in turn, until a
// start-up completes without meeting one.
void fail_each_allocation_in_turn(const SysrootTree& tree, pasr_host::LogCapture& log) {
  // A whole start-up first: what the process keeps for good (the platform's
  // statics, the capacity of the path string) is then taken before counting.
  reset_process_state();
  tree.install();
  android::sp<impl::PasrManager>(new impl::PasrManager()).clear();
  take_lines(log);
  long failures = 0;
  for (long n = base_allocations(); n < 100000; ++n) {
    reset_process_state();
    tree.install();
    const long live_before = g_live_allocations.load();
    bool thrown = false;
    android::sp<impl::PasrManager> manager;
    g_allocations_left = n;
    try {
      manager = new impl::PasrManager();
    } catch (...) {
      thrown = true;
    }
    const bool met_failure = g_allocations_left.exchange(-1) < 0;
    manager.clear();
    ASSERT_FALSE(thrown) << "allocation " << n;
    if (impl::g_pasr_manager != nullptr) {
      expect_whole_phone(*impl::g_pasr_manager, n);
      EXPECT_EQ(impl::allocated_bytes_path, "/sys/kernel/mem-offline/memory%llu/allocated_bytes");
    }
    if (!met_failure) {
      // Allocation n was never made: the start-up ran whole.
      EXPECT_NE(impl::g_pasr_manager, nullptr) << testing::PrintToString(take_lines(log));
      EXPECT_GT(failures, 0) << "the constructor allocated nothing";
      return;
    }
    ++failures;
    take_lines(log);  // each run's log is dropped
    if (impl::g_pasr_manager == nullptr) {
      reset_process_state();
      tree.install();
      EXPECT_EQ(g_live_allocations.load(), live_before)
          << "allocation " << n << ": allocations left behind";
    }
  }
  FAIL() << "the start-up never completed";
}

TEST_F(StartupOutOfMemory, EveryFailedAllocationLeavesNoManagerOrAWholeOne) {
  lay_out_phone(tree);
  fail_each_allocation_in_turn(tree, log);
}

TEST_F(StartupOutOfMemory, TheDriversSegmentListToo) {
  lay_out_phone(tree);
  tree.differing_flag("1\n").seg_info({{4, 4}, {8, 4}, {12, 4}});
  fail_each_allocation_in_turn(tree, log);
}
