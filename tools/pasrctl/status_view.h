#pragma once
// The segment table for people (an aligned table with a summary, in the
// manner of lsmem) and for programs (JSON on one line).

#include <string>

namespace pasrctl {

std::string status_table();
std::string status_json();

}  // namespace pasrctl
