#define LOG_TAG "pasr-governor"

#include "governor/service_link.h"

#include <android/binder_manager.h>
#include <log/log.h>

namespace pasr_governor {

bool ServiceLink::connect(bool* reconnected) {
  *reconnected = false;
  if (connected_) return true;
  std::string version_text;
  if (!find(&version_text)) {
    if (!said_missing_) ALOGE("%s is not running; looking again at every check", name_.c_str());
    said_missing_ = true;
    return false;
  }
  connected_ = true;
  *reconnected = ever_connected_;
  ever_connected_ = true;
  said_missing_ = false;
  ALOGI("Connected to %s%s", name_.c_str(), version_text.c_str());
  return true;
}

void ServiceLink::lost(const char* method, bool dead_object, const std::string& description) {
  if (dead_object) {
    ALOGE("%s: %s died; connecting again at the next check", method, name_.c_str());
  } else {
    ALOGE("%s: transport failed (%s); connecting again at the next check", method, description.c_str());
  }
  connected_ = false;
  forget();
}

std::unique_ptr<ServiceLink> open_service_link(const std::string& instance) {
  const std::string aidl = aidl_instance_name(instance);
  if (AServiceManager_isDeclared(aidl.c_str())) {
    ALOGI("Speaking stable AIDL: %s is declared", aidl.c_str());
    return make_aidl_link(instance);
  }
  ALOGI("Speaking HIDL 1.1: %s is not declared", aidl.c_str());
  return make_hidl_link(instance);
}

}  // namespace pasr_governor
