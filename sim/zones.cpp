#include "sim/zones.h"

namespace pasr_sim {

const char* zone_name(Zone zone) {
  switch (zone) {
    case Zone::kDma: return "DMA";
    case Zone::kDma32: return "DMA32";
    case Zone::kNormal: return "Normal";
    case Zone::kMovable: return "Movable";
    case Zone::kDevice: return "Device";
  }
  return "?";
}

std::optional<Zone> block_zone_from_name(std::string_view name) {
  for (Zone zone : kAllZones) {
    if (zone != Zone::kDevice && name == zone_name(zone)) return zone;
  }
  return std::nullopt;
}

}  // namespace pasr_sim
