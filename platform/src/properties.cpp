// property_get_int32 over libbase's property store.

#include <cutils/properties.h>

#include <android-base/properties.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int32_t property_get_int32(const char* key, int32_t default_value) {
  if (key == nullptr) return default_value;
  const std::string value = android::base::GetProperty(key, "");
  if (value.empty()) return default_value;
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8.
  const intmax_t parsed = strtoimax(value.c_str(), &end, 0);
  // The whole text has to be a number: "12abc" stops at 'a' and gives the default.
  if (errno == ERANGE || end == value.c_str() || *end != '\0') return default_value;
  // 3000000000 parses in intmax_t but would not survive the cast below.
  if (parsed < INT32_MIN || parsed > INT32_MAX) return default_value;
  return static_cast<int32_t>(parsed);
}
