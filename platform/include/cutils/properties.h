#pragma once
// System properties, as the system reads them (libcutils on a device).
//
// Debian's libcutils has no property functions, and its <cutils/properties.h>
// needs the device C library's <sys/system_properties.h>; this header
// declares the one function the system calls, answered from libbase's
// property store (android::base::SetProperty fills it on the host).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The property's value as a signed 32-bit integer; default_value when the
// property is unset or empty, or its whole value is not a number in range.
// The base is inferred as strtoimax does it: 0x for hex, a leading 0 for
// octal, else decimal; leading blanks are skipped.
int32_t property_get_int32(const char* key, int32_t default_value);

#ifdef __cplusplus
}
#endif
