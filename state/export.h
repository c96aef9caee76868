#pragma once
// What the shared library exports; everything else of the system is hidden.
#define PASR_EXPORT __attribute__((visibility("default")))
