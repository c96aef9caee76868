#pragma once
// The zones of the simulated node, in the kernel's order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pasr_sim {

constexpr uint64_t kPageSize = 4096;

enum class Zone : uint8_t { kDma, kDma32, kNormal, kMovable, kDevice };

constexpr size_t kZoneCount = 5;
constexpr std::array<Zone, kZoneCount> kAllZones = {Zone::kDma, Zone::kDma32, Zone::kNormal,
                                                    Zone::kMovable, Zone::kDevice};

constexpr size_t zone_slot(Zone zone) { return static_cast<size_t>(zone); }
// DMA, DMA32 and Normal hold kernel allocations; Movable and Device do not.
constexpr bool is_kernel_zone(Zone zone) { return zone <= Zone::kNormal; }

const char* zone_name(Zone zone);
// The zones a memory block can be in (every zone but Device).
std::optional<Zone> block_zone_from_name(std::string_view name);

}  // namespace pasr_sim
