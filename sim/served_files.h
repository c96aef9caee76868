#pragma once
// What each file of the tree reads and what a write to it does.

#include "sim/file_tree.h"
#include "sim/model.h"

#include <string>
#include <string_view>

namespace pasr_sim {

struct FileText {
  int error = 0;  // an errno value, or 0 with the text
  std::string text;
};

// The file's whole text as of now; a read-delay fault sleeps first.
FileText read_node(MemoryModel& model, const Node& node);

// Returns 0 or an errno value; a state write may wait until abort() says so.
int write_node(MemoryModel& model, const Node& node, std::string_view data, const WaitAbort& abort);

}  // namespace pasr_sim
