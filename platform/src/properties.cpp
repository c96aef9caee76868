// System property stand-in: an in-process store that the host fills.

#include <cutils/properties.h>
#include <host/properties.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace {

struct PropertyStore {
  std::mutex lock;
  std::map<std::string, std::string> values;
};

PropertyStore& store() {
  static PropertyStore* instance = new PropertyStore();
  return *instance;
}

}  // namespace

extern "C" int32_t property_get_int32(const char* key, int32_t default_value) {
  if (key == nullptr) return default_value;
  std::string value;
  {
    PropertyStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end()) return default_value;
    value = it->second;
  }
  if (value.empty()) return default_value;
  errno = 0;
  char* end = nullptr;
  long long parsed = strtoll(value.c_str(), &end, 10);
  if (errno != 0 || end == value.c_str() || *end != '\0') return default_value;
  if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max()) {
    return default_value;
  }
  return static_cast<int32_t>(parsed);
}

extern "C" int property_set(const char* key, const char* value) {
  if (key == nullptr || *key == '\0') return -1;
  PropertyStore& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.values[key] = value ? value : "";
  return 0;
}

namespace pasr_host {

void properties_clear() {
  PropertyStore& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.values.clear();
}

bool property_set_assignment(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  return property_set(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str()) == 0;
}

}  // namespace pasr_host
