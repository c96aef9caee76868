/*
 * Drives the service through its version 1.0 and 1.1 methods on a simulated phone with three
 * segments, and checks statuses, log lines and delivered data. Most tests change the device tree
 * or the allocator registry first and then construct the service, since start-up reads the tree
 * and installs the manager in g_pasr_manager. Allocated figures are the exception, being read
 * again at each query. Reading the captured lines also empties them, so each check covers what was
 * logged since the last one.
 */
#include "service/PasrManager.h"

#include "state/manager_state.h"
#include "tests/fixtures/engine_test.h"

#include <android-base/properties.h>
#include <hidlmemory/mapping.h>
#include <host/service_registry.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using impl::PasrInfo;
using impl::PasrPriority;
using impl::PasrSrc;
using impl::PasrState;
using impl::PasrStatus;
using Lines = std::vector<std::string>;
using android::sp;
using android::hardware::hidl_memory;

namespace {

// Adds to the engine fixture what the service needs: construction without the start-up lines, and
// helpers that turn the two callback methods into plain return values.
class Service : public EngineTest {
 protected:
  void TearDown() override {
    // The registry is shared by the whole process, so an allocator replaced or removed by one test
    // would otherwise be found by the next.
    pasr_host::reset_service_registry();
    EngineTest::TearDown();
  }

  // Constructs the service on the tree as it is, dropping the start-up lines.
  sp<impl::PasrManager> make() {
    sp<impl::PasrManager> service = new impl::PasrManager();
    lines();
    return service;
  }

  // What one report handed to its callback. The number of calls is kept because a client relies on
  // exactly one: none would leave it without an answer.
  struct Delivered {
    int calls = 0;
    uint32_t count = 0;
    bool has_handle = false;
    std::vector<int32_t> figures;  // read from the region through its mapping
  };

  static Delivered report_all(impl::PasrManager& service) {
    Delivered out;
    service.getSegmentAllocatedMemAll([&](const hidl_memory& region, uint32_t count) {
      ++out.calls;
      out.count = count;
      out.has_handle = region.handle() != nullptr;
      // A count of 0 may come with a region that has no handle or cannot be mapped, so mapping is
      // tried only when there are figures to read.
      if (count == 0) return;
      sp<android::hidl::memory::V1_0::IMemory> memory = android::hardware::mapMemory(region);
      // A fatal assertion returns from the lambda alone. The report then still comes back, with
      // its figures empty.
      ASSERT_NE(memory, nullptr);
      // The inner cast takes the plain pointer out of the HIDL return wrapper, the outer one gives
      // it its element type.
      const int32_t* data = static_cast<const int32_t*>(static_cast<void*>(memory->getPointer()));
      // The figures are copied because the mapping goes away with the memory object at the end of
      // the callback.
      out.figures.assign(data, data + count);
    });
    return out;
  }

  // Adds to the caller's counter and does not reset it, so the caller must start it at 0.
  static PasrInfo info_of(impl::PasrManager& service, int* calls) {
    PasrInfo info;
    // Filling with a non-zero pattern keeps a callback that never ran from looking like an
    // all-zero answer.
    memset(&info, 0xab, sizeof(info));
    service.getPasrInfo([&](const PasrInfo& delivered) {
      ++*calls;
      info = delivered;
    });
    return info;
  }
};

// Its value is 2, the lowest source that the version 1.0 methods refuse.
const PasrSrc kPerf = PasrSrc::PERF_SERVICE;

}  // namespace

// Runs the same calls with and without a manager and expects the same lines. That shows the source
// check comes first, as a missing manager by itself is silent.
TEST_F(Service, Version10RefusesSourcesTwoAndAboveBeforeAnythingElse) {
  for (bool with_manager : {false, true}) {
    SysrootTree fresh;
    lay_out_phone(fresh);
    // Without this directory start-up leaves no manager, which the assertion below confirms.
    if (!with_manager) fresh.remove("/sys/kernel/mem-offline");
    fresh.install();
    sp<impl::PasrManager> service = make();
    ASSERT_EQ(impl::g_pasr_manager != nullptr, with_manager);
    EXPECT_EQ(service->attemptOffline(kPerf, PasrPriority::LOW), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOnline(kPerf, PasrPriority::LOW), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOfflineAll(PasrSrc::PASR_HAL, PasrPriority::LOW), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOnlineAll(static_cast<PasrSrc>(4), PasrPriority::LOW), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateEnter(kPerf, PasrPriority::LOW, PasrState::ONLINE), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateExit(static_cast<PasrSrc>(0xffffffffu)), PasrStatus::PASR_ERROR);
    EXPECT_EQ(lines(), (Lines{"E Invalid source: 2", "E Invalid source: 2", "E Invalid source: 3",
                              "E Invalid source: 4", "E Invalid source: 2", "E Invalid source: -1"}))
        << with_manager;
  }
}

// One continuous sequence, in which each call depends on the state the earlier ones left. Sources
// 2, 3 and 7 get as far as the engine, which accepts or refuses them in its own words.
TEST_F(Service, Version11PassesEverySourceToTheEngine) {
  sp<impl::PasrManager> service = make();
  EXPECT_EQ(service->attemptOffline_1_1(2, 9), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines().front(), "D Received attemptOffline from 'PERF Service pri Unknown");
  EXPECT_EQ(service->stateExit_1_1(7), PasrStatus::PASR_ERROR);
  EXPECT_EQ(lines(), Lines{"E Invalid source with id: 7"});
  EXPECT_EQ(service->stateEnter_1_1(3, 2, 1), PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(service->stateExit_1_1(3), PasrStatus::PASR_SUCCESS);
  // This critical offline state is held to the end of the test. During it the LOW request to go
  // online fails, while the one with priority 2 is honoured.
  EXPECT_EQ(service->stateEnter(PasrSrc::POWER_SERVICE, PasrPriority::CRITICAL, PasrState::OFFLINE),
            PasrStatus::PASR_SUCCESS);
  EXPECT_EQ(service->attemptOfflineAll_1_1(7, 2), PasrStatus::PASR_OFFLINED);
  EXPECT_EQ(service->getOfflineCount(), 3u);
  EXPECT_EQ(service->attemptOnline(PasrSrc::PSI_SERVICE, PasrPriority::LOW), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->attemptOnline_1_1(0, 2), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(service->attemptOnlineAll_1_1(3, 1), PasrStatus::PASR_ONLINED);
  EXPECT_EQ(service->attemptOffline(PasrSrc::POWER_SERVICE, PasrPriority::LOW_ACTIVE),
            PasrStatus::PASR_OFFLINED);
  // Of three segments offline, one came online, then the remaining two, and the last attempt took
  // one offline again: 3 - 1 = 2.
  EXPECT_EQ(service->getOnlineCount(), 2u);
}

TEST_F(Service, EveryAnswerWithoutAManager) {
  tree.remove("/sys/kernel/mem-offline");
  sp<impl::PasrManager> service = make();
  ASSERT_EQ(impl::g_pasr_manager, nullptr);
  EXPECT_EQ(service->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->attemptOnline(PasrSrc::POWER_SERVICE, PasrPriority::CRITICAL), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->attemptOfflineAll(PasrSrc::PSI_SERVICE, PasrPriority::LOW), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->attemptOnlineAll(PasrSrc::PSI_SERVICE, PasrPriority::LOW), PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->stateEnter(PasrSrc::PSI_SERVICE, PasrPriority::LOW, PasrState::ONLINE),
            PasrStatus::PASR_ERROR);
  EXPECT_EQ(service->stateExit(PasrSrc::PSI_SERVICE), PasrStatus::PASR_ERROR);
  // Source 7 would be logged as invalid if a manager existed. Here it fails as silently as 0 and
  // 3.
  for (uint32_t src : {0u, 3u, 7u}) {
    EXPECT_EQ(service->attemptOffline_1_1(src, 1), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOnline_1_1(src, 1), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOfflineAll_1_1(src, 1), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->attemptOnlineAll_1_1(src, 1), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateEnter_1_1(src, 1, 0), PasrStatus::PASR_ERROR);
    EXPECT_EQ(service->stateExit_1_1(src), PasrStatus::PASR_ERROR);
  }
  EXPECT_EQ(service->getOnlineCount(), 0u);
  EXPECT_EQ(service->getOfflineCount(), 0u);
  EXPECT_EQ(service->getSegmentAllocatedMem(0), -1);
  int calls = 0;
  const PasrInfo info = info_of(*service, &calls);
  EXPECT_EQ(calls, 1);
  const PasrInfo zero = {};
  // Comparing raw bytes covers the padding as well as the fields, so the answer without a manager
  // must be zero throughout.
  EXPECT_EQ(memcmp(&info, &zero, sizeof(info)), 0);
  const Delivered all = report_all(*service);
  EXPECT_EQ(all.calls, 1);
  EXPECT_EQ(all.count, 0u);
  EXPECT_FALSE(all.has_handle);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Service, PasrInfoFieldByField) {
  // The total in /proc/meminfo is in kB: 7864320 / 1024 = 7680 MB, the ramSize expected below.
  tree.meminfo([] { MeminfoValues v; v.mem_total = 7864320; return v; }());
  // A negative property value is delivered as its unsigned 64-bit equivalent, so -1 becomes
  // UINT64_MAX.
  android::base::SetProperty("ro.vendor.pasr.min_free", "-1");
  sp<impl::PasrManager> service = make();
  int calls = 0;
  PasrInfo info = info_of(*service, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(info.ramSize, 7680u);
  EXPECT_EQ(info.segmentSize, 512u);
  EXPECT_EQ(info.numSegments, 3u);
  EXPECT_EQ(info.minFree, UINT64_MAX);
  // Four bytes of padding at offset 12 bring the 64-bit minFree to offset 16. They travel to the
  // client with the struct, so they must be zeroed and not carry leftover memory. Starting from 1
  // shows that the copy took place.
  uint32_t padding = 1;
  memcpy(&padding, reinterpret_cast<const char*>(&info) + 12, sizeof(padding));
  EXPECT_EQ(padding, 0u);

  android::base::SetProperty("ro.vendor.pasr.min_free", "200");
  // Segments of 512 MB had four blocks of 128 MB each, so the same 3 x 4 = 12 blocks now make 12
  // segments. Both the granule and the property are picked up because the service is constructed
  // anew.
  tree.granule(128_MiB);  // one block per segment
  service = make();
  info = info_of(*service, &calls);
  EXPECT_EQ(info.segmentSize, 128u);
  EXPECT_EQ(info.numSegments, 12u);
  EXPECT_EQ(info.minFree, 200u);
}

// Segment 0 stays online while the other two are given states 1 and 2. One of those counts as
// offline and the other in neither count, so the two counts add up to 2 for three segments.
TEST_F(Service, CountsLeaveUnknownSegmentsOut) {
  sp<impl::PasrManager> service = make();
  impl::g_pasr_manager->ddr_segments[1].state = 1;
  impl::g_pasr_manager->ddr_segments[2].state = 2;
  EXPECT_EQ(service->getOnlineCount(), 1u);
  EXPECT_EQ(service->getOfflineCount(), 1u);
  impl::g_pasr_manager->ddr_segments[2].state = 0;
  EXPECT_EQ(service->getOnlineCount(), 2u);
}

TEST_F(Service, CountsOnTablesOfEverySize) {
  struct Case {
    const char* name;
    void (*layout)(SysrootTree&);  // over the phone's three online segments
    uint32_t online, offline;
  };
  // The phone's segments cover blocks 4 to 7, 8 to 11 and 12 to 15. Making blocks 4 to 11 Normal
  // leaves just the last segment, and a granule of 2048 MB is more than the 12 x 128 = 1536 MB
  // there is, so no segment fits.
  const Case cases[] = {
      {"three segments, one offline", [](SysrootTree& t) { t.blocks(8, 4, "Movable", "offline\n"); }, 2, 1},
      {"one online segment", [](SysrootTree& t) { t.blocks(4, 8, "Normal"); }, 1, 0},
      {"one offline segment",
       [](SysrootTree& t) { t.blocks(4, 8, "Normal").blocks(12, 4, "Movable", "offline\n"); }, 0, 1},
      {"no segment", [](SysrootTree& t) { t.granule(2048_MiB); }, 0, 0},
  };
  for (const Case& c : cases) {
    SysrootTree fresh;
    lay_out_phone(fresh);
    c.layout(fresh);
    fresh.install();
    sp<impl::PasrManager> service = make();
    ASSERT_NE(impl::g_pasr_manager, nullptr) << c.name;
    EXPECT_EQ(service->getOnlineCount(), c.online) << c.name;
    EXPECT_EQ(service->getOfflineCount(), c.offline) << c.name;
  }
}

TEST_F(Service, SegmentFigures) {
  // The bytes are summed before they are turned into MB: 3 x 1048575 = 3145725 rounds down to 2.
  // Rounding each block first would give 0.
  for (uint64_t block : {4, 5, 6}) tree.allocated(block, 1048575);  // three bytes short of 3 MB
  // The sum of 3221225472 bytes does not fit a signed 32-bit integer, so it has to be formed in a
  // wider type. The result, 3072 MB, fits again.
  tree.allocated(8, 1536u << 20).allocated(9, 1536u << 20);           // 3 GB in one segment
  tree.allocated(12, 1000);
  sp<impl::PasrManager> service = make();
  EXPECT_EQ(service->getSegmentAllocatedMem(0), 2);
  EXPECT_EQ(service->getSegmentAllocatedMem(1), 3072);
  EXPECT_EQ(service->getSegmentAllocatedMem(2), 0);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(service->getSegmentAllocatedMem(3), -1);
  EXPECT_EQ(service->getSegmentAllocatedMem(4294967295u), -1);
  EXPECT_EQ(lines(), (Lines{"E Segment number 3 provided invalid!",
                            "E Segment number 4294967295 provided invalid!"}));

  // One unreadable block makes the figure of its whole segment -1, and not the 1536 MB that block
  // 8 alone would give.
  tree.unreadable("/sys/kernel/mem-offline/memory9/allocated_bytes");
  EXPECT_EQ(service->getSegmentAllocatedMem(1), -1);
  EXPECT_EQ(lines(), Lines{"E Failed to get allocated mem for blk 9"});

  const Delivered all = report_all(*service);
  EXPECT_EQ(all.calls, 1);
  EXPECT_EQ(all.count, 3u);
  // In the full report the failure stays with its segment, and the others keep their figures.
  EXPECT_EQ(all.figures, (std::vector<int32_t>{2, -1, 0}));
  // Three figures of 4 bytes make 12. The unreadable block gets no line of its own here, unlike in
  // the single query above.
  EXPECT_EQ(lines(), Lines{"I memory->getSize(): 12 bytes"});
}

TEST_F(Service, SegmentWithoutBlocksHasFigureZero) {
  // The second segment is given a length of 0 blocks. With nothing to read, nothing can fail, so
  // its figure is 0 and not the -1 of an error.
  tree.differing_flag("1\n").seg_info({{4, 2}, {6, 0}});
  tree.allocated(4, 5u << 20);
  sp<impl::PasrManager> service = make();
  EXPECT_EQ(service->getSegmentAllocatedMem(0), 5);
  EXPECT_EQ(service->getSegmentAllocatedMem(1), 0);
  EXPECT_EQ(report_all(*service).figures, (std::vector<int32_t>{5, 0}));
}

// Walks the report's failures from the allocator lookup to the mapping. Whatever goes wrong, the
// callback must run exactly once with count 0.
TEST_F(Service, ReportFailuresDeliverCountZeroOnce) {
  using pasr_host::register_allocator;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Tells whether the callback receives a region with a handle. That happens when allocation
    // succeeded and a later step failed, so a client must go by the count and not by the handle.
    bool region_delivered;
    Lines expected;
  };
  const Case cases[] = {
      {"missing service", [] { pasr_host::unregister_allocator("ashmem"); }, false,
       {"E Could not get IAllocator service."}},
      {"refused allocation", [] { register_allocator("ashmem", pasr_host::make_refusing_allocator()); },
       false, {"E ashmem allocate failed!!"}},
      {"unmappable memory", [] { register_allocator("ashmem", pasr_host::make_unmappable_allocator()); },
       true, {"E operator(): Could not map HIDL memory to IMemory"}},
      {"mapping without an address",
       [] { register_allocator("ashmem", pasr_host::make_null_pointer_allocator()); }, true,
       {"E operator(): Could not get pointer to memory"}},
      {"transport failure",
       [] { register_allocator("ashmem", pasr_host::make_broken_transport_allocator()); }, false, {}},
      {"allocator's process gone", [] { register_allocator("ashmem", pasr_host::make_dead_allocator()); },
       false, {}},
      {"transport failure after the grant",
       [] { register_allocator("ashmem", pasr_host::make_failing_after_grant_allocator()); }, false,
       {"I memory->getSize(): 12 bytes"}},
  };
  sp<impl::PasrManager> service = make();
  for (const Case& c : cases) {
    // Undoes the previous case's allocator. The service is the same one throughout, so it must
    // look the allocator up again for each report.
    pasr_host::reset_service_registry();
    c.arrange();
    const Delivered all = report_all(*service);
    EXPECT_EQ(all.calls, 1) << c.name;
    EXPECT_EQ(all.count, 0u) << c.name;
    EXPECT_EQ(all.has_handle, c.region_delivered) << c.name;
    EXPECT_EQ(lines(), c.expected) << c.name;
  }
}

// A lazy allocator that takes its time to start must not hold up the other
// clients: the lookup happens before the service lock is taken.
TEST_F(Service, SlowAllocatorStartDoesNotHoldUpOtherCallers) {
  sp<impl::PasrManager> service = make();
  // The first promise tells the test that the lookup has begun, the second lets the allocator
  // finish starting. Between the two, the report is known to be stuck in its lookup.
  std::promise<void> lookup_entered, started;
  // A shared_future can be copied into the lambda, which a plain future cannot.
  std::shared_future<void> may_start = started.get_future().share();
  pasr_host::register_lazy_allocator("ashmem", [&, may_start] {
    lookup_entered.set_value();
    may_start.wait();
    return pasr_host::make_ashmem_allocator();
  });
  std::thread reporter([&] { EXPECT_EQ(report_all(*service).count, 3u); });
  // Without this wait the count below might be answered before the report began, and the test
  // would prove nothing.
  lookup_entered.get_future().wait();
  // Running the query on its own thread lets the test give up waiting after 20 seconds, where a
  // direct call could block it for good.
  std::future<uint32_t> count = std::async(std::launch::async, [&]() -> uint32_t { return service->getOnlineCount(); });
  const bool answered = count.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The allocator is released before anything is judged, so that even a held-up query can finish.
  // Otherwise the join and count.get() would wait forever.
  started.set_value();
  reporter.join();
  EXPECT_TRUE(answered) << "getOnlineCount waited for the allocator's start";
  EXPECT_EQ(count.get(), 3u);
}

// The manager exists but its table is empty, so the count of 0 is a true answer here and not a
// sign of failure.
TEST_F(Service, EmptyTableAsksForZeroBytesAndDeliversCountZero) {
  tree.granule(2048_MiB);
  sp<impl::PasrManager> service = make();
  ASSERT_EQ(impl::g_pasr_manager->num_ddr_segments, 0u);
  const Delivered all = report_all(*service);
  EXPECT_EQ(all.calls, 1);
  EXPECT_EQ(all.count, 0u);
}

TEST_F(Service, DestructorOnlyLogs) {
  {
    // The block ends the only strong reference, so the destructor runs before the lines are read.
    sp<impl::PasrManager> service = make();
  }
  EXPECT_EQ(lines(), Lines{"E Destructor called for PasrManager. Something went wrong with pasr daemon"});
  // The manager record outlives the service object that created it, so the engine functions can
  // still find it.
  EXPECT_NE(impl::g_pasr_manager, nullptr);
}
