// The binder service manager inside the process: services by name, and the
// instances the VINTF manifest declares.

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <host/binder_service_manager.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "binder_internal.h"

namespace {

// The one lock guards both containers. A thread waiting on registered rechecks services under that
// lock each time it wakes.
struct Manager {
  std::mutex lock;
  std::condition_variable registered;
  std::map<std::string, ndk::SpAIBinder> services;
  std::set<std::string> declared;
};

Manager& manager() {
  static Manager* instance = new Manager();  // never destroyed: services may be used at exit
  return *instance;
}

// As the device's service manager judges a name.
bool valid_name(const char* name) {
  if (name == nullptr) return false;
  const std::string text(name);
  // The limit counts bytes without the terminator: 127 pass, 128 do not. A name such as
  // "a.b.IFoo/default" is valid, while one with a space or a colon is refused below.
  if (text.empty() || text.size() > 127) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-' || c == '.' || c == '/';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

// Registers binder under the name, replacing whatever held that name before. The manager keeps a
// strong reference of its own, so the caller's reference stays the caller's to drop.
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  if (binder == nullptr || !valid_name(instance)) return EX_ILLEGAL_ARGUMENT;
  AIBinder_incStrong(binder);
  // SpAIBinder adopts a reference without adding one, hence the increment before it. On the
  // refusal below, its destructor gives that reference back.
  ndk::SpAIBinder held(binder);
  // Declared before the guard, so it is destroyed after the unlock: dropping a last reference can
  // run the service's destructor, which would deadlock if it called back into this manager.
  ndk::SpAIBinder previous;  // dropped after the lock
  Manager& m = manager();
  {
    std::lock_guard<std::mutex> guard(m.lock);
    // A VINTF-stable binder is accepted only under a declared name, so its declaration has to come
    // before its registration.
    if (ndk::internal::is_vintf_stable(binder) && m.declared.count(instance) == 0) return EX_ILLEGAL_ARGUMENT;
    // For a new name, operator[] makes an empty entry first. Nobody can see it, since the lock is
    // held until the next line fills it.
    previous = std::move(m.services[instance]);
    m.services[instance] = std::move(held);
  }
  m.registered.notify_all();
  return EX_NONE;
}

AIBinder* AServiceManager_checkService(const char* instance) {
  if (instance == nullptr) return nullptr;
  Manager& m = manager();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.services.find(instance);
  if (it == m.services.end()) return nullptr;
  // Taken under the lock, so a concurrent replacement cannot free the binder between the lookup
  // and the increment. The caller has to drop this reference.
  AIBinder_incStrong(it->second.get());
  return it->second.get();
}

AIBinder* AServiceManager_waitForService(const char* instance) {
  if (!valid_name(instance)) return nullptr;
  Manager& m = manager();
  std::unique_lock<std::mutex> guard(m.lock);
  // Returns at once for a name already registered, else blocks with no timeout.
  m.registered.wait(guard, [&] { return m.services.count(instance) != 0; });
  AIBinder* binder = m.services[instance].get();
  AIBinder_incStrong(binder);
  return binder;
}

bool AServiceManager_isDeclared(const char* instance) {
  if (instance == nullptr) return false;
  Manager& m = manager();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.declared.count(instance) != 0;
}

namespace pasr_host {

int declare_vintf_manifest(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Comments go first, so that a commented-out hal declares nothing. [\s\S] also matches line
  // breaks, which a dot would not.
  const std::string manifest = std::regex_replace(text.str(), std::regex("<!--[\\s\\S]*?-->"), "");

  static const std::regex hal("<hal\\s+format=\"aidl\"[^>]*>([\\s\\S]*?)</hal>");
  static const std::regex name("<name>\\s*([^<\\s]+)\\s*</name>");
  static const std::regex fqname("<fqname>\\s*([^<\\s]+)\\s*</fqname>");
  int count = 0;
  for (std::sregex_iterator h(manifest.begin(), manifest.end(), hal), end; h != end; ++h) {
    const std::string body = (*h)[1];
    std::smatch package;
    // The first name element in a hal is taken as its package; a hal without one is skipped.
    if (!std::regex_search(body, package, name)) continue;
    for (std::sregex_iterator f(body.begin(), body.end(), fqname); f != end; ++f) {
      // Package "a.b" with fqname "IFoo/default" declares "a.b.IFoo/default". The count is of
      // entries read, so a repeated one counts twice though the set keeps it once.
      declare_vintf_instance(package[1].str() + "." + (*f)[1].str());
      ++count;
    }
  }
  return count;
}

void declare_vintf_instance(const std::string& instance) {
  Manager& m = manager();
  std::lock_guard<std::mutex> guard(m.lock);
  m.declared.insert(instance);
}

void reset_binder_service_manager() {
  // Outlives the guard, so the services are released only after the unlock.
  std::map<std::string, ndk::SpAIBinder> dropped;
  Manager& m = manager();
  std::lock_guard<std::mutex> guard(m.lock);
  dropped.swap(m.services);
  m.declared.clear();
  // Runs with the manager's lock held, so the process lock is taken inside it; taking the two in
  // the opposite order elsewhere could deadlock.
  detail::reset_binder_process();
}

}  // namespace pasr_host
