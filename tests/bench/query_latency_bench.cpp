// How long a query waits while a request is in flight, over each face of the
// --hidl service, through its thread pools, on the simulated phone whose
// state writes take 2 s each (write_delay_ms on every Movable block).
//
// For each face: a client queries every 5 ms (getOnlineCount, getPasrInfo,
// getSegmentAllocatedMem in turn), first on an idle service, then while a
// second client's attemptOffline takes a segment of four blocks offline
// (about 8 s); each call is timed on the steady clock. Beside them, the
// floor of getSegmentAllocatedMem: open, read and close of the same four
// allocated_bytes files on the mount. Printed: p50, p99 and max per call,
// in ms. Nothing here is a test: the figures vary with
// the machine and its load. Build Release and run:
//   build-rel/tests/query_latency_bench [WRITE_DELAY_MS]

#include "tests/aidl/aidl_service.h"
#include "tests/support/sim_mount.h"

#include <android/binder_manager.h>
#include <host/log_capture.h>
#include <pasrmanager/AidlPasrManager.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace aidl_face = aidl::vendor::xol::memory::pasrmanager;
using HidlClient = vendor::xol::memory::pasrmanager::V1_1::IPasrManager;

struct Query {
  const char* name;
  std::function<void()> call;
};

using Samples = std::vector<std::vector<double>>;  // per query, ms

// Calls the queries in turn every 5 ms until done() or, with no done, count
// calls of each.
Samples sample(const std::vector<Query>& queries, const std::function<bool()>& done, size_t count) {
  Samples samples(queries.size());
  for (size_t k = 0;; ++k) {
    const size_t q = k % queries.size();
    if (done ? done() : samples[q].size() >= count) break;
    const Clock::time_point start = Clock::now();
    queries[q].call();
    samples[q].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(5));
  }
  return samples;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

void print_rows(const char* face, const std::vector<Query>& queries, const Samples& idle, const Samples& busy) {
  for (size_t q = 0; q < queries.size(); ++q) {
    printf("| %s | %s | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %zu |\n", face, queries[q].name,
           quantile(idle[q], 0.5), quantile(idle[q], 0.99), quantile(idle[q], 1.0), quantile(busy[q], 0.5),
           quantile(busy[q], 0.99), quantile(busy[q], 1.0), busy[q].size());
  }
}

// Idle, then during one offline requested by offline() on another thread.
void measure(const char* face, const std::vector<Query>& queries, const std::function<int32_t()>& offline) {
  const Samples idle = sample(queries, nullptr, 200);
  std::future<int32_t> request = std::async(std::launch::async, offline);
  const Samples busy =
      sample(queries, [&] { return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 0);
  const int32_t status = request.get();
  print_rows(face, queries, idle, busy);
  if (status != 1) fprintf(stderr, "query_latency_bench: the %s offline gave %d, not PASR_OFFLINED\n", face, status);
}

// What getSegmentAllocatedMem(0) reads, without the system around it.
void read_segment_files(const pasr_sim::SimDevice& sim) {
  char text[40];
  for (int block = 32; block < 36; ++block) {
    const std::string path = sim.path("sys/kernel/mem-offline/memory" + std::to_string(block) + "/allocated_bytes");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, text, sizeof(text)) < 0) perror("read");
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned delay_ms = argc > 1 ? static_cast<unsigned>(atoi(argv[1])) : 2000;
  pasr_test::DeviceJson device = pasr_test::DeviceJson::phone();
  for (uint64_t block = 32; block < 64; ++block) device.fault(block, "write_delay_ms", delay_ms);
  std::unique_ptr<pasr_sim::SimDevice> sim;
  try {
    sim = pasr_sim::SimDevice::start_json(device.text());
  } catch (const std::exception& e) {
    fprintf(stderr, "query_latency_bench: no simulated device: %s\n", e.what());
    return 1;
  }
  if (sysroot_set(sim->root().c_str()) != 0) return 1;

  int status = 0;
  {
    pasr_host::LogCapture log;  // keeps the service's lines off the table
    pasr_test::reset_service_managers(true);
    std::future<int> body;
    pasr_aidl_service::ServiceOptions options;
    options.hidl = true;
    if (!pasr_test::start_body(options, &body)) {
      fprintf(stderr, "query_latency_bench: the service never registered\n");
      return 1;
    }
    const android::sp<HidlClient> hidl = HidlClient::getService();
    const std::shared_ptr<aidl_face::IPasrManager> aidl =
        aidl_face::IPasrManager::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(pasr_test::kAidlInstance)));

    printf("State writes of %u ms; ms, p50 / p99 / max; n: calls of each during the offline\n\n", delay_ms);
    printf("| face | call | idle | during the offline | n |\n|---|---|---|---|---|\n");
    const std::vector<Query> hidl_queries = {
        {"getOnlineCount", [&] { hidl->getOnlineCount(); }},
        {"getPasrInfo", [&] { hidl->getPasrInfo([](const auto&) {}); }},
        {"getSegmentAllocatedMem", [&] { hidl->getSegmentAllocatedMem(0); }},
        {"(its four file reads)", [&] { read_segment_files(*sim); }},
    };
    measure("HIDL", hidl_queries, [&] { return static_cast<int32_t>(static_cast<vendor::xol::memory::pasrmanager::V1_0::PasrStatus>(hidl->attemptOffline_1_1(0, 2))); });
    int32_t scratch = 0;
    aidl_face::PasrInfo info;
    const std::vector<Query> aidl_queries = {
        {"getOnlineCount", [&] { aidl->getOnlineCount(&scratch); }},
        {"getPasrInfo", [&] { aidl->getPasrInfo(&info); }},
        {"getSegmentAllocatedMem", [&] { aidl->getSegmentAllocatedMem(0, &scratch); }},
        {"(its four file reads)", [&] { read_segment_files(*sim); }},
    };
    measure("AIDL", aidl_queries, [&] {
      aidl_face::PasrStatus result = aidl_face::PasrStatus::PASR_ERROR;
      aidl->attemptOffline(aidl_face::PasrSrc::PSI_SERVICE, aidl_face::PasrPriority::CRITICAL, &result);
      return static_cast<int32_t>(result);
    });
    status = pasr_test::stop_body(body) == 1 ? 0 : 1;
  }
  signal(SIGALRM, SIG_DFL);
  return status;
}
