#pragma once
// The sim-control file: commands written to it change the model at run
// time; reading it gives the model's state as JSON (see README.md).

#include "sim/model.h"

#include <string>
#include <string_view>

namespace pasr_sim {

// Runs the command lines of one write, stopping at the first bad one.
// Returns 0, or EINVAL with the reason kept as the state's "last_error".
int execute_control(MemoryModel& model, std::string_view written);

std::string state_json(const MemoryModel& model);

}  // namespace pasr_sim
