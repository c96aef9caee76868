#pragma once
// What the kernel must provide for the PASR manager, read from the kernel's
// files directly (through the sysroot), each prerequisite met or not with
// the file that tells.

#include <string>
#include <vector>

namespace pasr_client {

struct Prerequisite {
  std::string name;    // "hotplug files", "online policy", ...
  bool met = false;
  std::string detail;  // names the file read, and what it said
  bool note = false;   // told, but no prerequisite: neither met nor unmet
};

// Every prerequisite, in the order start-up meets them, the online policy last.
std::vector<Prerequisite> check_prerequisites();

// One line per prerequisite ("met    NAME: DETAIL", "unmet  NAME: DETAIL")
// or note ("note   NAME: DETAIL"), and a last line "check = N of M
// prerequisites met", notes not counted.
std::string format_prerequisites(const std::vector<Prerequisite>& prerequisites);

}  // namespace pasr_client
