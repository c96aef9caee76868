// pasrctl: a command-line host for one PasrManager, for integrators and tests.
//
//   pasrctl [--sysroot DIR | --sim FILE | --sim-default] [--prop NAME=VALUE]...
//           [--json] [--echo] [--shared] [COMMAND [ARG]...]
//
// With a command it runs that one; without, it reads one command a line from
// standard input, all against the same PasrManager. Each command prints one
// line; the library's log goes to standard error. Exit status 2 when a line
// could not be run, else 0, whatever the methods answered; 1 when the
// sysroot or the simulated device cannot be set up, another session holds
// the sysroot, the simulated device went away or the session cannot be read.

#include "service/PasrManager.h"
#include "tools/pasrctl/commands.h"
#include "quoting/quote.h"
#include "session_line.h"
#include <session_lock/session_lock.h>
#include "tools/pasrctl/sim_session.h"

#include <android-base/properties.h>
#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
          "      --sim FILE         mount the simulated device FILE describes and\n"
          "                         use it as the sysroot (--sim=FILE alike)\n"
          "      --sim-default      the same with the shipped default phone; a bare\n"
          "                         --sim as the last word means this too\n"
          "  -j, --json             print status and getPasrInfo as JSON\n"
          "  -e, --echo             copy the # comment lines of standard input to\n"
          "                         standard output, where they fall in the session\n"
          "      --shared           run even while another session holds the sysroot\n"
          "                         (each then has a manager of its own)\n"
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
  bool echo = false;
  bool shared = false;
  pasrctl::Options options;
  std::vector<std::string> command;
};

// 0 to go on, else the exit status (-1: done, exit 0).
int parse(int argc, char** argv, Settings* settings) {
  enum { kSim = 1000, kSimDefault, kShared };
  static const option kLong[] = {
      {"sysroot", required_argument, nullptr, 's'},
      {"prop", required_argument, nullptr, 'p'},
      {"sim", required_argument, nullptr, kSim},
      {"sim-default", no_argument, nullptr, kSimDefault},
      {"json", no_argument, nullptr, 'j'},
      {"echo", no_argument, nullptr, 'e'},
      {"shared", no_argument, nullptr, kShared},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // getopt would echo a bad option raw; the messages below quote it
  int c;
  // '+': options end at the first command word, whose arguments are the command's.
  // ':': a missing value is told apart from an unknown option.
  while ((c = getopt_long(argc, argv, "+:s:p:jeh", kLong, nullptr)) != -1) {
    switch (c) {
      case 's': settings->sysroot = optarg; break;
      case 'p':
        if (std::string(optarg).find('=') == std::string::npos || optarg[0] == '=') {
          fprintf(stderr, "pasrctl: --prop takes NAME=VALUE, got %s\n", quoting::quoted(optarg).c_str());
          return 2;
        }
        settings->props.push_back(optarg);
        break;
      case kSim:
        // Always a file: a word after --sim is never taken for a command.
        if (*optarg == '\0') {
          fprintf(stderr, "pasrctl: --sim takes a description FILE; --sim-default mounts the shipped phone\n");
          return 2;
        }
        settings->sim = true;
        settings->sim_device = optarg;
        break;
      case kSimDefault:
        settings->sim = true;
        settings->sim_device.clear();
        break;
      case 'j': settings->options.json = true; break;
      case 'e': settings->echo = true; break;
      case kShared: settings->shared = true; break;
      case 'h': usage(stdout); return -1;
      case ':':
        if (optopt == kSim && optind == argc) {
          // A bare --sim closing the line: nothing follows that could be a command.
          settings->sim = true;
          settings->sim_device.clear();
          break;
        }
        fprintf(stderr, "pasrctl: option %s needs a value\n", quoting::quoted(argv[optind - 1]).c_str());
        usage(stderr);
        return 2;
      default:
        if (optopt != 0) {
          fprintf(stderr, "pasrctl: unknown option %s\n", quoting::quoted(std::string("-") + char(optopt)).c_str());
        } else {
          fprintf(stderr, "pasrctl: unknown option %s\n", quoting::quoted(argv[optind - 1]).c_str());
        }
        usage(stderr);
        return 2;
    }
  }
  if (settings->sim && !settings->sysroot.empty()) {
    fprintf(stderr, "pasrctl: --sim and --sysroot exclude each other\n");
    return 2;
  }
  for (int k = optind; k < argc; ++k) settings->command.push_back(argv[k]);
  return 0;
}

// A description larger than this is no phone's (65536 blocks take a few MB).
constexpr size_t kDescriptionMaxBytes = size_t{64} << 20;

// Checks that the description at path can be read. A regular file is left
// for pasr-simfs to read by name; anything else (a pipe, process
// substitution, /dev/stdin) can be read only once and is read here whole,
// into text, to be handed over (piped is then set). A FIFO waits for its
// writer, as for any reader. False with the reason in error.
bool read_description(const std::string& path, std::string* text, bool* piped, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  int failure = 0;
  if (fd < 0 || fstat(fd, &st) != 0) {
    failure = errno;
  } else if (S_ISDIR(st.st_mode)) {
    failure = EISDIR;
  } else if (S_ISREG(st.st_mode)) {
    char byte;
    if (pread(fd, &byte, 1, 0) < 0) failure = errno;
  } else {
    *piped = true;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = errno;
      if (n <= 0) break;
      if (text->size() + static_cast<size_t>(n) > kDescriptionMaxBytes) {
        failure = EFBIG;
        break;
      }
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) close(fd);
  if (failure == 0) return true;
  *error = quoting::errno_text(failure);
  return false;
}

// Empty while the session's device serves (always, for a sysroot); else
// why it does not.
std::string device_lost(pasrctl::SimSession* sim) { return sim != nullptr ? sim->lost() : ""; }

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const int parsed = parse(argc, argv, &settings);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  std::unique_ptr<pasrctl::SimSession> sim;
  if (settings.sim) {
    std::string error, text;
    bool piped = false;
    if (!settings.sim_device.empty() && !read_description(settings.sim_device, &text, &piped, &error)) {
      fprintf(stderr, "pasrctl: cannot read the device description %s: %s\n",
              quoting::quoted(settings.sim_device).c_str(), error.c_str());
      return 1;
    }
    sim = piped ? pasrctl::SimSession::start_text(text, &error)
                : pasrctl::SimSession::start(settings.sim_device, &error);
    if (!sim) {
      fprintf(stderr, "pasrctl: cannot start the simulated device: %s\n", quoting::escaped(error).c_str());
      return 1;
    }
    settings.sysroot = sim->root();
  }
  if (!settings.sysroot.empty() && sysroot_set(settings.sysroot.c_str()) != 0) {
    const int error = errno;
    fprintf(stderr, "pasrctl: cannot use %s as sysroot: %s\n", quoting::quoted(settings.sysroot).c_str(),
            quoting::errno_text(error).c_str());
    return 1;
  }
  if (!settings.shared) {
    std::string error;
    // Held until the process ends.
    if (session_lock::lock_session(settings.sysroot.empty() ? "/" : settings.sysroot, &error) < 0) {
      fprintf(stderr, "pasrctl: %s\n", error.c_str());
      return 1;
    }
  }
  for (const std::string& prop : settings.props) {  // NAME=VALUE, checked above
    const size_t eq = prop.find('=');
    android::base::SetProperty(prop.substr(0, eq), prop.substr(eq + 1));
  }

  // Like a service process, the tool never destroys its service object: the
  // destructor's line tells of a daemon that went wrong.
  static android::sp<impl::PasrManager>* const held = new android::sp<impl::PasrManager>(new impl::PasrManager());
  impl::PasrManager* service = held->get();
  int status = 0;
  std::string error;
  std::string lost;
  if (!settings.command.empty()) {
    if (!pasrctl::run_command(*service, settings.command, settings.options, std::cout, &error)) {
      fprintf(stderr, "pasrctl: %s\n", error.c_str());
      status = 2;
    }
    lost = device_lost(sim.get());
  } else {
    std::string line;
    for (unsigned number = 1;; ++number) {
      const pasrctl::SessionLine read = pasrctl::read_session_line(std::cin, &line);
      if (read == pasrctl::SessionLine::kEnd) break;
      if (read == pasrctl::SessionLine::kTooLong) {
        fprintf(stderr, "pasrctl: line %u: too long\n", number);
        status = 2;
        break;
      }
      const std::vector<std::string> words = split_words(line);
      if (words.empty() || words[0][0] == '#') {
        // Flushed at once, so the comment comes before the next request's log.
        if (!words.empty() && settings.echo) std::cout << line << std::endl;
        continue;
      }
      if (!pasrctl::run_command(*service, words, settings.options, std::cout, &error)) {
        fprintf(stderr, "pasrctl: line %u: %s\n", number, error.c_str());
        status = 2;
      }
      std::cout.flush();
      // Every later request would fail alike.
      if (!(lost = device_lost(sim.get())).empty()) break;
    }
    if (ferror(stdin)) {
      const int error = errno;
      fprintf(stderr, "pasrctl: cannot read the session from standard input: %s\n",
              quoting::errno_text(error).c_str());
      status = 1;
    }
  }
  std::cout.flush();
  if (!lost.empty()) {
    fprintf(stderr, "pasrctl: the simulated device went away: %s\n", lost.c_str());
    status = 1;
  }
  return status;
}
