#pragma once
// The sim-control file: commands written to it change the model at run
// time; reading it gives the model's state as JSON (see README.md).

#include "sim/model.h"

#include <string>
#include <string_view>

namespace pasr_sim {

// A bad line is shown in "last_error" up to this many bytes.
constexpr size_t kShownLineBytes = 128;

// Runs the command lines of one write, stopping at the first bad one.
// Returns 0, or EINVAL with the reason kept as the state's "last_error".
int execute_control(MemoryModel& model, std::string_view written);

// What is written through one open sim-control file. The kernel hands a
// long write(2) over in pieces; a piece as long as the pieces get may end
// inside a line, whose start is then kept until the rest comes, or until
// the file is closed.
class ControlInput {
 public:
  // Runs the piece's complete lines; may_continue: the piece is as long as
  // the kernel's pieces get, so the write may go on in the next one.
  int write(MemoryModel& model, std::string_view piece, bool may_continue);
  // Runs a line still kept; 0 when there is none.
  int flush(MemoryModel& model);

 private:
  std::string pending_;
};

std::string state_json(const MemoryModel& model);

}  // namespace pasr_sim
