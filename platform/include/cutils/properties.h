#pragma once
// System properties, as the platform's libcutils offers them.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The property's value as a signed 32-bit integer; default_value when the
// property is unset, empty, not a whole decimal number or out of range.
int32_t property_get_int32(const char* key, int32_t default_value);

// Sets a property; 0 on success, -1 for a null or empty key.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
