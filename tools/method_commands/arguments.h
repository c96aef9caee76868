#pragma once
// Arguments of pasrctl commands: unsigned 32-bit decimals, or for the
// version 1.0 forms the names of the interface's enumerations.

#include <cstdint>
#include <optional>
#include <string>

namespace pasrctl {

enum class ArgKind { kSource, kPriority, kMode, kNumber };

// The value of text for an argument of that kind, or nothing. Names are
// accepted only where names_allowed (the version 1.0 forms).
std::optional<uint32_t> parse_argument(const std::string& text, ArgKind kind, bool names_allowed);

// What the argument expects, for an error message.
std::string describe(ArgKind kind, bool names_allowed);

}  // namespace pasrctl
