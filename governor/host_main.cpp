// pasr-governor on the host, which has no hwbinder between processes: the
// service body runs on a thread of this process, over the kernel files
// below --sysroot (a mounted simulated device, or a QEMU guest's /), and
// the governor loop reaches it through getService() as on a device.
//
//   pasr-governor [--sysroot DIR] [--prop NAME=VALUE]...
//
// Both log to standard error. SIGTERM or SIGINT stop it, SIGUSR1 logs the
// residency. Exit status: the governor's, 1 when the service never came up,
// 2 for bad usage.

#include "governor/event_loop.h"

#include "device/service/service_body.h"

#include <quoting/quote.h>

#include <android-base/properties.h>
#include <host/service_registry.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace {

int usage() {
  fprintf(stderr, "usage: pasr-governor [--sysroot DIR] [--prop NAME=VALUE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"sysroot", required_argument, nullptr, 's'},
      {"prop", required_argument, nullptr, 'p'},
      {nullptr, 0, nullptr, 0},
  };
  const char* sysroot = nullptr;
  for (int c; (c = getopt_long(argc, argv, "s:p:", kOptions, nullptr)) != -1;) {
    if (c == 's') {
      sysroot = optarg;
    } else if (c == 'p') {
      const std::string prop = optarg;
      const size_t eq = prop.find('=');
      if (eq == std::string::npos || eq == 0) {
        fprintf(stderr, "pasr-governor: --prop takes NAME=VALUE, got %s\n", quoting::quoted(prop).c_str());
        return 2;
      }
      android::base::SetProperty(prop.substr(0, eq), prop.substr(eq + 1));
    } else {
      return usage();
    }
  }
  if (optind != argc) return usage();
  if (sysroot != nullptr && sysroot_set(sysroot) != 0) {
    fprintf(stderr, "pasr-governor: --sysroot %s: %s\n", quoting::quoted(sysroot).c_str(),
            quoting::errno_text(errno).c_str());
    return 1;
  }

  // Before any thread starts: the signals are the loop's alone.
  pasr_governor::block_governor_signals();
  std::future<int> service =
      std::async(std::launch::async, [] { return pasr_service::run_service("default"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (vendor::xol::memory::pasrmanager::V1_1::IPasrManager::getService() == nullptr) {
    if (service.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready ||
        std::chrono::steady_clock::now() > deadline) {
      fprintf(stderr, "pasr-governor: the service did not come up\n");
      pasr_host::stop_rpc_threadpool();
      return 1;
    }
  }
  const int status = pasr_governor::run_governor(pasr_governor::load_settings(), "default");
  pasr_host::stop_rpc_threadpool();
  service.wait();
  return status;
}
