#pragma once

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// Logs one line of free memory from fresh statistics; a failure to read them
// is logged and changes nothing else.
void log_free_memory();

// Pages of 4096 bytes in kB.
unsigned long long pages_to_kb(unsigned long long pages);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
