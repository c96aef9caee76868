// pasr-client: calls the running PASR manager service, and checks what the
// kernel provides for it.
//
//   pasr-client [--aidl | --hidl] [--sysroot DIR] [--json] [COMMAND [ARG]...]
//
// The method commands are pasrctl's, with the same syntax and output lines,
// sent to the stable AIDL IPasrManager/default where the VINTF manifest
// declares it (or with --aidl), else (or with --hidl) to the HIDL
// IPasrManager/default through tryGetService(). `check` reads the
// kernel's files directly and needs no service. Without a command, one
// command a line is read from standard input.
//
// Exit status: 2 when a line could not be run; otherwise 1 when the service
// is not running or `check` found an unmet prerequisite; else 0.

#include "client.h"
#include "quoting/quote.h"

#include <sysroot/sysroot.h>

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void usage(FILE* to) {
  fprintf(to,
          "Usage: pasr-client [options] [COMMAND [ARG]...]\n"
          "\n"
          "Calls the running IPasrManager/default service. Without a command, reads\n"
          "one command a line from standard input (blank lines and lines starting\n"
          "with # are skipped).\n"
          "\n"
          "Options:\n"
          "      --aidl         call the stable AIDL service (the default where the\n"
          "                     VINTF manifest declares it)\n"
          "      --hidl         call the HIDL service (the default elsewhere)\n"
          "  -s, --sysroot DIR  read the kernel's files below DIR (check)\n"
          "  -j, --json         print getPasrInfo as JSON\n"
          "  -h, --help         show this help\n"
          "\n"
          "Arguments are decimals from 0 to 4294967295; the version 1.0 forms and\n"
          "stateEnterLease also take the names PSI_SERVICE.. PASR_HAL, NONE..\n"
          "LOW_ACTIVE, ONLINE, OFFLINE. A lease of stateEnterLease (AIDL version 2)\n"
          "holds its state until release or the end of the session.\n"
          "\n"
          "Commands:\n"
          "  check              report each kernel prerequisite as met or not\n");
  for (const std::string& synopsis : pasrctl::method_command_synopses()) fprintf(to, "  %s\n", synopsis.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  static const option kLong[] = {
      {"aidl", no_argument, nullptr, 'a'},
      {"hidl", no_argument, nullptr, 'H'},
      {"sysroot", required_argument, nullptr, 's'},
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  pasrctl::Options options;
  pasr_client::Interface interface = pasr_client::Interface::kAuto;
  std::string sysroot;
  opterr = 0;  // getopt would echo a bad option raw; the messages below quote it
  int c;
  // '+': options end at the first command word, whose arguments are the command's.
  // ':': a missing value is told apart from an unknown option.
  while ((c = getopt_long(argc, argv, "+:s:jh", kLong, nullptr)) != -1) {
    switch (c) {
      case 'a': interface = pasr_client::Interface::kAidl; break;
      case 'H': interface = pasr_client::Interface::kHidl; break;
      case 's': sysroot = optarg; break;
      case 'j': options.json = true; break;
      case 'h': usage(stdout); return 0;
      case ':':
        fprintf(stderr, "pasr-client: option %s needs a value\n", quoting::quoted(argv[optind - 1]).c_str());
        usage(stderr);
        return 2;
      default:
        fprintf(stderr, "pasr-client: unknown option %s\n",
                quoting::quoted(optopt != 0 ? std::string("-") + char(optopt) : argv[optind - 1]).c_str());
        usage(stderr);
        return 2;
    }
  }
  if (!sysroot.empty() && sysroot_set(sysroot.c_str()) != 0) {
    const int error = errno;
    fprintf(stderr, "pasr-client: cannot use %s as sysroot: %s\n", quoting::quoted(sysroot).c_str(),
            quoting::errno_text(error).c_str());
    return 2;
  }

  pasr_client::Client client(options, interface);
  if (optind == argc) return client.run_session(std::cin, std::cout, std::cerr);
  std::string error;
  const int status = client.run(std::vector<std::string>(argv + optind, argv + argc), std::cout, &error);
  std::cout.flush();
  if (status != 0 && !error.empty()) fprintf(stderr, "pasr-client: %s\n", error.c_str());
  return status;
}
