// pasrctl: a command-line host for one PasrManager, for integrators and tests.
//
//   pasrctl [--sysroot DIR] [--prop NAME=VALUE]... [--sim [DEVICE.json]] [--json]
//           [COMMAND [ARG]...]
//
// With a command it runs that one; without, it reads one command a line from
// standard input, all against the same PasrManager. Each command prints one
// line; the library's log goes to standard error. Exit status 2 when a line
// could not be run, else 0, whatever the methods answered.

#include "tools/pasrctl/commands.h"
#include "tools/pasrctl/sim_session.h"

#include <host/properties.h>
#include <sysroot/sysroot.h>

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

void usage(FILE* to) {
  fprintf(to,
          "Usage: pasrctl [options] [COMMAND [ARG]...]\n"
          "\n"
          "Runs PasrManager requests. Without a command, reads one command a line\n"
          "from standard input (blank lines and lines starting with # are skipped).\n"
          "\n"
          "Options:\n"
          "  -s, --sysroot DIR      resolve /sys and /proc below DIR\n"
          "  -p, --prop NAME=VALUE  set a system property before start-up\n"
          "      --sim [FILE]       mount the simulated device (FILE, or the shipped\n"
          "                         default phone) and use it as the sysroot\n"
          "  -j, --json             print status and getPasrInfo as JSON\n"
          "  -h, --help             show this help\n"
          "\n"
          "Arguments are decimals from 0 to 4294967295; the version 1.0 forms also\n"
          "take the names PSI_SERVICE.. PASR_HAL, NONE.. LOW_ACTIVE, ONLINE, OFFLINE.\n"
          "\n"
          "Commands:\n");
  for (const std::string& synopsis : pasrctl::command_synopses()) fprintf(to, "  %s\n", synopsis.c_str());
}

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

struct Settings {
  std::string sysroot;
  std::vector<std::string> props;
  bool sim = false;
  std::string sim_device;  // empty: the shipped default
  pasrctl::Options options;
  std::vector<std::string> command;
};

// 0 to go on, else the exit status.
int parse(int argc, char** argv, Settings* settings) {
  enum { kSim = 1000 };
  static const option kLong[] = {
      {"sysroot", required_argument, nullptr, 's'},
      {"prop", required_argument, nullptr, 'p'},
      {"sim", no_argument, nullptr, kSim},
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  // '+': options end at the first command word, whose arguments are the command's.
  while ((c = getopt_long(argc, argv, "+s:p:jh", kLong, nullptr)) != -1) {
    switch (c) {
      case 's': settings->sysroot = optarg; break;
      case 'p':
        if (std::string(optarg).find('=') == std::string::npos || optarg[0] == '=') {
          fprintf(stderr, "pasrctl: --prop takes NAME=VALUE, got '%s'\n", optarg);
          return 2;
        }
        settings->props.push_back(optarg);
        break;
      case kSim:
        settings->sim = true;
        // The device file is optional and follows as its own word.
        if (optind < argc && strlen(argv[optind]) > 5 &&
            strcmp(argv[optind] + strlen(argv[optind]) - 5, ".json") == 0) {
          settings->sim_device = argv[optind++];
        }
        break;
      case 'j': settings->options.json = true; break;
      case 'h': usage(stdout); return -1;
      default: usage(stderr); return 2;
    }
  }
  if (settings->sim && !settings->sysroot.empty()) {
    fprintf(stderr, "pasrctl: --sim and --sysroot exclude each other\n");
    return 2;
  }
  for (int k = optind; k < argc; ++k) settings->command.push_back(argv[k]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const int parsed = parse(argc, argv, &settings);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  std::unique_ptr<pasrctl::SimSession> sim;
  if (settings.sim) {
    std::string error;
    sim = pasrctl::SimSession::start(settings.sim_device, &error);
    if (!sim) {
      fprintf(stderr, "pasrctl: cannot start the simulated device: %s\n", error.c_str());
      return 1;
    }
    settings.sysroot = sim->root();
  }
  if (!settings.sysroot.empty() && sysroot_set(settings.sysroot.c_str()) != 0) {
    fprintf(stderr, "pasrctl: cannot use %s as sysroot: %s\n", settings.sysroot.c_str(), strerror(errno));
    return 1;
  }
  for (const std::string& prop : settings.props) pasr_host::property_set_assignment(prop);

  // Like a service process, the tool never destroys its service object: the
  // destructor's line tells of a daemon that went wrong.
  static android::sp<impl::PasrManager>* const held = new android::sp<impl::PasrManager>(new impl::PasrManager());
  impl::PasrManager* service = held->get();
  int status = 0;
  std::string error;
  if (!settings.command.empty()) {
    if (!pasrctl::run_command(*service, settings.command, settings.options, std::cout, &error)) {
      fprintf(stderr, "pasrctl: %s\n", error.c_str());
      status = 2;
    }
  } else {
    std::string line;
    for (unsigned number = 1; std::getline(std::cin, line); ++number) {
      const std::vector<std::string> words = split_words(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (!pasrctl::run_command(*service, words, settings.options, std::cout, &error)) {
        fprintf(stderr, "pasrctl: line %u: %s\n", number, error.c_str());
        status = 2;
      }
      std::cout.flush();
    }
  }
  std::cout.flush();
  return status;
}
