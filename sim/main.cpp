// pasr-simfs DEVICE.json MOUNTPOINT [--owner-fd=N] [--cleanup-dir=DIR] [fuse options]
//
// Mounts a simulated phone's memory-hotplug and memory-statistics files
// (see README.md). Exit status: 0 stopped, 1 bad usage or FUSE options,
// 2 bad description, 3 FUSE unavailable or the mount failed.

#include "sim/description.h"
#include "sim/file_tree.h"
#include "sim/fuse_fs.h"
#include "sim/model.h"
#include "sim/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitBadDescription = 2;
constexpr int kExitNoMount = 3;

// Paths are shown whole up to this length, escaped.
constexpr size_t kShownPathBytes = 1024;

std::string shown_path(const std::string& path) { return pasr_sim::escaped(path, kShownPathBytes); }

constexpr char kUsage[] =
    "usage: pasr-simfs DEVICE.json MOUNTPOINT [--owner-fd=N] [--cleanup-dir=DIR] [fuse options]\n";

struct Arguments {
  std::string description;
  pasr_sim::ServeOptions serve;
  std::string cleanup_dir;
};

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

bool parse_arguments(int argc, char** argv, Arguments* out) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (starts_with(arg, "--owner-fd=")) {
      char* end = nullptr;
      const long fd = strtol(arg.c_str() + 11, &end, 10);
      if (*end != '\0' || fd < 0) return false;
      out->serve.owner_fd = static_cast<int>(fd);
    } else if (starts_with(arg, "--cleanup-dir=")) {
      out->cleanup_dir = arg.substr(14);
    } else if (positional.size() < 2 && !starts_with(arg, "-")) {
      positional.push_back(arg);
    } else {
      out->serve.fuse_args.push_back(arg);
    }
  }
  if (positional.size() != 2) return false;
  out->description = positional[0];
  out->serve.mountpoint = positional[1];
  return true;
}

// After the owner went away nobody else removes the launcher's temporary
// directory: the files it puts there, the (now unmounted) mount point, then
// the directory itself if that leaves it empty.
void remove_owner_dir(const std::string& dir) {
  for (const char* file : {"device.json", "simfs.log", "owner.lock"}) unlink((dir + "/" + file).c_str());
  rmdir((dir + "/mnt").c_str());
  rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse_arguments(argc, argv, &args)) {
    fputs(kUsage, stderr);
    return kExitUsage;
  }

  pasr_sim::DeviceDescription description;
  try {
    description = pasr_sim::load_description(args.description);
  } catch (const pasr_sim::DescriptionError& e) {
    fprintf(stderr, "pasr-simfs: %s: %s\n", shown_path(args.description).c_str(), e.what());
    return kExitBadDescription;
  }

  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    fprintf(stderr, "pasr-simfs: FUSE is not available: /dev/fuse: %s\n",
            pasr_sim::errno_text(errno).c_str());
    return kExitNoMount;
  }

  pasr_sim::MemoryModel model(description);
  std::vector<uint64_t> indexes;
  for (size_t slot = 0; slot < model.block_count(); ++slot) indexes.push_back(model.block_index(slot));
  const pasr_sim::FileTree tree(model.config(), indexes);

  switch (pasr_sim::serve(model, tree, args.serve)) {
    case pasr_sim::ServeEnd::kStopped:
      return 0;
    case pasr_sim::ServeEnd::kOwnerGone:
      if (!args.cleanup_dir.empty()) remove_owner_dir(args.cleanup_dir);
      return 0;
    case pasr_sim::ServeEnd::kBadFuseOptions:
      fputs(kUsage, stderr);
      return kExitUsage;
    case pasr_sim::ServeEnd::kMountFailed:
      fprintf(stderr, "pasr-simfs: cannot mount on %s\n", shown_path(args.serve.mountpoint).c_str());
      return kExitNoMount;
    case pasr_sim::ServeEnd::kFailed:
      break;
  }
  fprintf(stderr, "pasr-simfs: the FUSE session failed\n");
  return 1;
}
