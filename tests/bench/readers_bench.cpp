// What the kernel-file readers cost beside the least the same work can cost
// on this machine, measured in one run:
//
//   Reader/<file>/<where>   get_meminfo, get_zoneinfo against pread(2) of the
//                           same file on a kept descriptor: this machine's
//                           /proc, and a copy of its text on tmpfs, where
//                           parsing is all that is left beside the read
//   Search/<blocks>         the offline candidate search (the allocated-bytes
//                           sum of every online segment) per block, against
//                           open+read+close of each block's allocated_bytes
//   Startup/<blocks>        the whole start-up against open+read+close of
//                           each block's valid_zones, removable and state
//   Heap/...                heap allocations per statistics read and per
//                           request, and the heap in use across 10^5 requests
//
// Each ratio is a counter printed beside its target. Nothing here is a test:
// the figures vary with the machine and its load. Build Release and run:
//   build-rel/tests/readers_bench

#include "hotplug/suitability.h"
#include "kernel/statistics.h"
#include "service/PasrManager.h"
#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fixtures/sysroot_tree.h"

#include <host/log_capture.h>
#include <sysroot/sysroot.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

using namespace pasr_test;
namespace fs = std::filesystem;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

// Every heap allocation of the process is counted: operator new and the C
// library's own callers all end in these.
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string slurp(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A directory on tmpfs, removed with the object.
class ShmDir {
 public:
  ShmDir() {
    char pattern[] = "/dev/shm/pasr-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp in /dev/shm failed");
    path_ = pattern;
  }
  ~ShmDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reports a timed pair: the system's work and its floor, as microseconds per
// unit and their ratio, beside the target.
void report(benchmark::State& state, double work_s, double floor_s, double units, double target) {
  state.counters["us"] = work_s * 1e6 / units;
  state.counters["floor_us"] = floor_s * 1e6 / units;
  state.counters["ratio"] = work_s / floor_s;
  state.counters["target"] = target;
}

// Times work and floor once each, in alternating order from one iteration
// to the next, so that neither always runs on the caches the other left.
template <typename Work, typename Floor>
void time_pair(bool work_first, Work work, Floor floor, double* work_s, double* floor_s) {
  for (int turn = 0; turn < 2; ++turn) {
    const bool is_work = (turn == 0) == work_first;
    const auto t0 = Clock::now();
    if (is_work) {
      work();
    } else {
      floor();
    }
    *(is_work ? work_s : floor_s) += seconds_since(t0);
  }
}

// ---------------------------------------------------------------- readers

// One reader beside pread of its file on a kept descriptor. The two run in
// alternating batches so that both see the same state of the machine.
void reader_beside_floor(benchmark::State& state, const char* file, bool tmpfs_copy,
                         double target, const std::function<int32_t()>& read) {
  ShmDir shm;
  std::string path = file;
  if (tmpfs_copy) {
    fs::create_directories(shm.path() + "/proc");
    path = shm.path() + file;
    std::ofstream(path) << slurp(file);
    sysroot_set(shm.path().c_str());
  } else {
    sysroot_set(nullptr);
  }
  close_statistics_files();
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  const auto floor = [&] {
    const ssize_t n = pread(fd, buffer.data(), buffer.size() - 1, 0);
    buffer[n < 0 ? 0 : static_cast<size_t>(n)] = '\0';
    benchmark::DoNotOptimize(buffer.data());
  };
  if (read() != 0) state.SkipWithError("the reader failed");

  constexpr int kBatch = 8;
  double work_s = 0;
  double floor_s = 0;
  uint64_t allocations = 0;
  bool work_first = true;
  for (auto _ : state) {
    const uint64_t a0 = g_allocations.load();
    time_pair(
        work_first, [&] { for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(read()); },
        [&] { for (int i = 0; i < kBatch; ++i) floor(); }, &work_s, &floor_s);
    allocations += g_allocations.load() - a0;
    work_first = !work_first;
  }
  report(state, work_s, floor_s, static_cast<double>(state.iterations()) * kBatch, target);
  state.counters["allocs_per_read"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kBatch);
  state.counters["bytes"] = static_cast<double>(slurp(file).size());
  close(fd);
  close_statistics_files();
  sysroot_set(nullptr);
}

int32_t read_meminfo() {
  impl::meminfo info = {};
  return impl::get_meminfo(&info);
}

int32_t read_zoneinfo() {
  impl::zone zones = {};
  return impl::get_zoneinfo(&zones);
}

void BM_Reader_Meminfo_Proc(benchmark::State& state) {
  reader_beside_floor(state, "/proc/meminfo", false, 1.15, read_meminfo);
}
void BM_Reader_Meminfo_Tmpfs(benchmark::State& state) {
  reader_beside_floor(state, "/proc/meminfo", true, 3.0, read_meminfo);
}
void BM_Reader_Zoneinfo_Proc(benchmark::State& state) {
  reader_beside_floor(state, "/proc/zoneinfo", false, 1.15, read_zoneinfo);
}
void BM_Reader_Zoneinfo_Tmpfs(benchmark::State& state) {
  reader_beside_floor(state, "/proc/zoneinfo", true, 3.0, read_zoneinfo);
}
BENCHMARK(BM_Reader_Meminfo_Proc)->Name("Reader/meminfo/proc");
BENCHMARK(BM_Reader_Meminfo_Tmpfs)->Name("Reader/meminfo/tmpfs");
BENCHMARK(BM_Reader_Zoneinfo_Proc)->Name("Reader/zoneinfo/proc");
BENCHMARK(BM_Reader_Zoneinfo_Tmpfs)->Name("Reader/zoneinfo/tmpfs");

// ------------------------------------------------------ per-block reads

// A phone of `blocks` Movable blocks (memory1 on; memory0 is Normal) of
// 128 MiB in 1 GiB segments, built as a fixture tree and copied to tmpfs.
class BlockTree {
 public:
  explicit BlockTree(uint64_t blocks) : blocks_(blocks) {
    {
      SysrootTree tree;
      tree.block_size(128_MiB).granule(1024_MiB).blocks(0, 1, "Normal").blocks(1, blocks, "Movable");
      for (uint64_t b = 1; b <= blocks; b += 3) tree.allocated(b, 4096 * b);
      fs::copy(tree.root(), shm_.path(), fs::copy_options::recursive);
    }
    root_fd_ = open(shm_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~BlockTree() { close(root_fd_); }

  void install() const { sysroot_set(shm_.path().c_str()); }
  uint64_t blocks() const { return blocks_; }

  // open+read+close of one file, by its path below the root: the least any
  // reader of the file does.
  void read_file(const char* relative) const {
    char buf[40] = {0};
    const int fd = openat(root_fd_, relative, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + relative);
    benchmark::DoNotOptimize(read(fd, buf, sizeof(buf) - 1));
    close(fd);
  }

 private:
  ShmDir shm_;
  uint64_t blocks_;
  int root_fd_ = -1;
};

void BM_Search(benchmark::State& state) {
  const BlockTree tree(static_cast<uint64_t>(state.range(0)));
  tree.install();
  pasr_host::LogCapture quiet;
  impl::pasr_manager_startup();
  if (impl::g_pasr_manager == nullptr) {
    state.SkipWithError("start-up failed");
    return;
  }
  const impl::pasr_manager& m = *impl::g_pasr_manager;
  // Segment by segment, the search's sum and the floor's reads of the same
  // blocks are timed side by side, so that both meet the same caches.
  double work_s = 0;
  double floor_s = 0;
  bool work_first = true;
  for (auto _ : state) {
    uint64_t best = UINT64_MAX;
    for (uint64_t s = 0; s < m.num_ddr_segments; ++s) {
      const impl::pasr_ddr_segment& segment = m.ddr_segments[s];
      const auto sum = [&] {
        const uint64_t bytes = impl::segment_allocated_bytes(segment);
        if (bytes < best) best = bytes;
      };
      const auto floor = [&] {
        char path[100];
        for (uint64_t b = segment.start_idx; b < segment.start_idx + segment.num_memblks; ++b) {
          snprintf(path, sizeof(path), "sys/kernel/mem-offline/memory%llu/allocated_bytes",
                   static_cast<unsigned long long>(b));
          tree.read_file(path);
        }
      };
      time_pair(work_first, sum, floor, &work_s, &floor_s);
      work_first = !work_first;
    }
    benchmark::DoNotOptimize(best);
  }
  report(state, work_s, floor_s, static_cast<double>(state.iterations() * tree.blocks()), 1.0);
  reset_process_state();
}
BENCHMARK(BM_Search)->Name("Search")->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_Startup(benchmark::State& state) {
  const BlockTree tree(static_cast<uint64_t>(state.range(0)));
  tree.install();
  pasr_host::LogCapture quiet;
  const auto floor = [&] {
    char path[100];
    for (uint64_t b = 0; b <= tree.blocks(); ++b) {
      for (const char* name : {"valid_zones", "removable", "state"}) {
        snprintf(path, sizeof(path), "sys/devices/system/memory/memory%llu/%s",
                 static_cast<unsigned long long>(b), name);
        tree.read_file(path);
      }
    }
  };
  double work_s = 0;
  double floor_s = 0;
  bool work_first = true;
  for (auto _ : state) {
    time_pair(work_first, impl::pasr_manager_startup, floor, &work_s, &floor_s);
    work_first = !work_first;
    if (impl::g_pasr_manager == nullptr) {
      state.SkipWithError("start-up failed");
      break;
    }
    quiet.take();
  }
  report(state, work_s, floor_s, static_cast<double>(state.iterations() * tree.blocks()), 1.2);
  reset_process_state();
}
BENCHMARK(BM_Startup)->Name("Startup")->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ heap

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Requests on the small fixture phone: a segment taken offline and brought
// back, over and over. Reports allocations per request and the heap in use
// after the first thousand and after all requests.
void BM_Requests(benchmark::State& state) {
  SysrootTree tree;
  lay_out_phone(tree);
  tree.install();
  pasr_host::LogCapture quiet;
  const android::sp<impl::PasrManager> manager = new impl::PasrManager();
  if (impl::g_pasr_manager == nullptr) {
    state.SkipWithError("start-up failed");
    return;
  }
  const int64_t requests = state.range(0);
  using vendor::xol::memory::pasrmanager::V1_0::PasrPriority;
  using vendor::xol::memory::pasrmanager::V1_0::PasrSrc;
  using vendor::xol::memory::pasrmanager::V1_0::PasrStatus;
  for (auto _ : state) {
    size_t heap_warm = 0;
    uint64_t allocations = 0;
    int64_t failed = 0;
    for (int64_t i = 0; i < requests; ++i) {
      if (i == 1000) heap_warm = heap_in_use();
      const uint64_t a0 = g_allocations.load();
      const PasrStatus status = i % 2 == 0
                                    ? manager->attemptOffline(PasrSrc::PSI_SERVICE, PasrPriority::LOW)
                                    : manager->attemptOnline(PasrSrc::PSI_SERVICE, PasrPriority::LOW);
      allocations += g_allocations.load() - a0;
      if (status != (i % 2 == 0 ? PasrStatus::PASR_OFFLINED : PasrStatus::PASR_ONLINED)) ++failed;
      if (i % 512 == 0) quiet.take();
    }
    state.counters["allocs_per_request"] = static_cast<double>(allocations) / static_cast<double>(requests);
    state.counters["heap_after_1e3_KB"] = static_cast<double>(heap_warm) / 1024.0;
    state.counters["heap_growth_KB"] =
        (static_cast<double>(heap_in_use()) - static_cast<double>(heap_warm)) / 1024.0;
    state.counters["failed_requests"] = static_cast<double>(failed);
  }
  reset_process_state();
}
BENCHMARK(BM_Requests)->Name("Heap/requests")->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
