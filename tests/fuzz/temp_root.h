#pragma once
// A private directory that a fuzz target fills with kernel files and installs
// as the sysroot. It is made in $TMPDIR, else in /dev/shm when that exists
// (inputs write dozens of files each), else in /tmp. Removed with the object.

#include <string>

namespace pasr_fuzz {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // Resolves every kernel path of the process into this directory.
  void install() const;

  // Writes contents at a kernel path ("/proc/meminfo"), making its parent
  // directories. An existing file is truncated in place, so a descriptor that
  // a reader keeps sees the new text.
  void file(const std::string& kernel_path, const std::string& contents) const;
  void dir(const std::string& kernel_path) const;

 private:
  std::string root_;
};

// One root, installed on the first call, for targets that rewrite files in
// place from input to input; it is removed when the process exits.
const TempRoot& installed_root();

}  // namespace pasr_fuzz
