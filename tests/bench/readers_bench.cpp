// How long the statistics readers and the candidate search take, on texts of
// this machine's kernel and on a fixture phone. Run by hand:
//   build/tests/readers_bench

#include "hotplug/suitability.h"
#include "kernel/statistics.h"
#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fixtures/sysroot_tree.h"

#include <host/log_capture.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void BM_GetMeminfo(benchmark::State& state) {
  SysrootTree tree;
  tree.file("/proc/meminfo", slurp("/proc/meminfo"));
  tree.install();
  for (auto _ : state) {
    impl::meminfo info = {};
    benchmark::DoNotOptimize(impl::get_meminfo(&info));
  }
  reset_process_state();
}
BENCHMARK(BM_GetMeminfo);

void BM_GetZoneinfo(benchmark::State& state) {
  SysrootTree tree;
  tree.file("/proc/zoneinfo", slurp("/proc/zoneinfo"));
  tree.install();
  for (auto _ : state) {
    impl::zone zones = {};
    benchmark::DoNotOptimize(impl::get_zoneinfo(&zones));
  }
  reset_process_state();
}
BENCHMARK(BM_GetZoneinfo);

// The allocated-bytes sum of one segment, as the offline search makes it.
void BM_SegmentAllocatedBytes(benchmark::State& state) {
  SysrootTree tree;
  lay_out_phone(tree);
  tree.install();
  pasr_host::LogCapture quiet;
  impl::pasr_manager_startup();
  for (auto _ : state) {
    benchmark::DoNotOptimize(impl::segment_allocated_bytes(impl::g_pasr_manager->ddr_segments[0]));
  }
  reset_process_state();
}
BENCHMARK(BM_SegmentAllocatedBytes);

}  // namespace

BENCHMARK_MAIN();
