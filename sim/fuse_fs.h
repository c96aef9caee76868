#pragma once
// Serves the simulated device's files over FUSE until it is unmounted, the
// process gets SIGTERM, SIGINT or SIGHUP, or its owner goes away.

#include "sim/file_tree.h"
#include "sim/model.h"

#include <string>
#include <vector>

namespace pasr_sim {

struct ServeOptions {
  std::string mountpoint;
  std::vector<std::string> fuse_args;  // handed to libfuse, e.g. "-d" or "-o", "allow_other"
  int owner_fd = -1;                   // a pipe whose closing stops the device
};

enum class ServeEnd { kStopped, kOwnerGone, kBadFuseOptions, kMountFailed, kFailed };

ServeEnd serve(MemoryModel& model, const FileTree& tree, const ServeOptions& options);

}  // namespace pasr_sim
