// pasr-governor on the host, which has no binder between processes: the
// service runs on a thread of this process, over the kernel files below
// --sysroot (a mounted simulated device, or a QEMU guest's /), and the
// governor loop reaches it through the service managers as on a device.
// By default that is the stable AIDL service with its instance declared;
// --hidl-service runs the HIDL 1.1 service instead, with nothing declared.
//
// Both log to standard error. SIGTERM or SIGINT stop it (during start-up
// too), SIGUSR1 logs the residency. Exit status: the governor's, 1 when the
// service never came up or another manager holds the sysroot, 2 for bad
// usage.

#include "governor/event_loop.h"
#include "governor/service_link.h"

#include "aidl_service_body.h"
#include "device/service/service_body.h"

#include <quoting/quote.h>
#include <session_lock/session_lock.h>

#include <android-base/properties.h>
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <host/binder_service_manager.h>
#include <sysroot/sysroot.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const char kUsage[] = "usage: pasr-governor [--sysroot DIR] [--hidl-service] [--prop NAME=VALUE]...\n";

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

int help() {
  printf("%s\n"
         "The reference PASR governor, with the service on a thread of its own.\n"
         "  --sysroot DIR          the kernel files below DIR (a simulated device's mount)\n"
         "  --hidl-service         serve HIDL 1.1 only, as a device with no AIDL instance\n"
         "  --prop NAME=VALUE      set a property (ro.vendor.pasr.governor.*) first\n"
         "  -h, --help             show this help\n"
         "SIGTERM or SIGINT stop it; SIGUSR1 logs the residency.\n",
         kUsage);
  return 0;
}

// All the process's threads end with it: the service thread never returns
// by itself, and letting its pool go would log an error for a clean stop.
[[noreturn]] void end(int status) {
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

bool service_registered(bool hidl) {
  if (hidl) return vendor::xol::memory::pasrmanager::V1_1::IPasrManager::getService() != nullptr;
  const ndk::SpAIBinder binder(AServiceManager_checkService(pasr_governor::aidl_instance_name("default").c_str()));
  return binder.get() != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {
      {"sysroot", required_argument, nullptr, 's'},
      {"prop", required_argument, nullptr, 'p'},
      {"hidl-service", no_argument, nullptr, 'H'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  const char* sysroot = nullptr;
  bool hidl = false;
  opterr = 0;  // getopt would echo a bad option raw; the messages below quote it
  for (int c; (c = getopt_long(argc, argv, ":s:p:h", kOptions, nullptr)) != -1;) {
    if (c == 's') {
      sysroot = optarg;
    } else if (c == 'H') {
      hidl = true;
    } else if (c == 'h') {
      return help();
    } else if (c == 'p') {
      const std::string prop = optarg;
      const size_t eq = prop.find('=');
      if (eq == std::string::npos || eq == 0) {
        fprintf(stderr, "pasr-governor: --prop takes NAME=VALUE, got %s\n", quoting::quoted(prop).c_str());
        return 2;
      }
      android::base::SetProperty(prop.substr(0, eq), prop.substr(eq + 1));
    } else if (c == ':') {
      fprintf(stderr, "pasr-governor: %s needs a value\n", quoting::quoted(argv[optind - 1]).c_str());
      return usage();
    } else {
      // A long option is named as given; a short one may sit in a cluster.
      const std::string given = argv[optind - 1];
      const std::string option =
          given.rfind("--", 0) == 0 || optopt == 0 ? given : std::string("-") + static_cast<char>(optopt);
      fprintf(stderr, "pasr-governor: unknown option %s\n", quoting::quoted(option).c_str());
      return usage();
    }
  }
  if (optind != argc) {
    fprintf(stderr, "pasr-governor: unexpected argument %s\n", quoting::quoted(argv[optind]).c_str());
    return usage();
  }
  if (sysroot != nullptr && sysroot_set(sysroot) != 0) {
    fprintf(stderr, "pasr-governor: --sysroot %s: %s\n", quoting::quoted(sysroot).c_str(),
            quoting::errno_text(errno).c_str());
    return 1;
  }
  // Its service manages the device: no pasrctl session beside it.
  std::string error;
  if (session_lock::lock_session(sysroot != nullptr ? sysroot : "/", &error) < 0) {
    fprintf(stderr, "pasr-governor: %s\n", error.c_str());
    return 1;
  }

  // Before any thread starts: the signals are the loop's alone.
  pasr_governor::block_governor_signals();
  std::atomic<bool> service_ended{false};
  if (!hidl) pasr_host::declare_vintf_instance(pasr_governor::aidl_instance_name("default"));
  std::thread([hidl, &service_ended] {
    if (hidl) {
      pasr_service::run_service("default");
    } else {
      pasr_aidl_service::run_aidl_service(pasr_aidl_service::ServiceOptions{});
    }
    service_ended = true;
  }).detach();

  // The service waits for the driver's files first; a stop asked for
  // meanwhile is taken at once.
  const sigset_t signals = pasr_governor::governor_signals();
  const timespec step = {0, 5 * 1000 * 1000};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!service_registered(hidl)) {
    const int sig = sigtimedwait(&signals, nullptr, &step);
    if (sig == SIGTERM || sig == SIGINT) {
      fprintf(stderr, "pasr-governor: signal %d before the service came up: stopping\n", sig);
      end(0);
    }
    if (service_ended || std::chrono::steady_clock::now() > deadline) {
      fprintf(stderr, "pasr-governor: the service did not come up\n");
      end(1);
    }
  }
  end(pasr_governor::run_governor(pasr_governor::load_settings(), "default"));
}
