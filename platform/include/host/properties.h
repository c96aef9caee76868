#pragma once
// Host-only: the property store behind property_get_int32 / property_set.

#include <string>

namespace pasr_host {

// Forgets every property set so far.
void properties_clear();

// Parses "NAME=VALUE" (the form of a --prop option) and sets it.
// Returns false, setting nothing, when there is no '=' or the name is empty.
bool property_set_assignment(const std::string& assignment);

}  // namespace pasr_host
