#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pasr_sim {

// "4096", "64K", "128M" or "2G" as bytes; nullopt for anything else.
std::optional<uint64_t> parse_byte_count(std::string_view text);

}  // namespace pasr_sim
