#pragma once
// The C++ base classes of NDK interfaces, host stand-in.
//
// ndk::SharedRefBase: an object shared through std::shared_ptr, made only
// with SharedRefBase::make<T>(); ref() gives another owner of it.
// ndk::ICInterface: an interface that a binder carries.
// ndk::BnCInterface<I>: the local side of interface I; asBinder() gives the
// object's one binder, created by the generated createBinder() when none
// lives. The binder owns a reference to the object; the object finds its
// binder again only while some reference to the binder lives.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ndk {

class SharedRefBase {
 public:
  SharedRefBase() = default;
  // As on a device: an object that make() never owned (one on the stack, or
  // in std::make_shared) is a programming error, found when it is destroyed.
  virtual ~SharedRefBase() {
    if (!made_) abort();
  }
  SharedRefBase(const SharedRefBase&) = delete;
  SharedRefBase& operator=(const SharedRefBase&) = delete;

  // An object not made with make() has no owner to share: that is a
  // programming error, and it aborts.
  std::shared_ptr<SharedRefBase> ref() {
    std::shared_ptr<SharedRefBase> owner = this_.lock();
    if (owner == nullptr) abort();
    return owner;
  }
  template <class CHILD>
  std::shared_ptr<CHILD> ref() {
    return std::static_pointer_cast<CHILD>(ref());
  }

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    std::shared_ptr<T> made(new T(std::forward<Args>(args)...));
    static_cast<SharedRefBase*>(made.get())->this_ = made;
    static_cast<SharedRefBase*>(made.get())->made_ = true;
    return made;
  }

  static void operator delete(void* object) { ::operator delete(object); }

 private:
  // Only make() news an object: `new` of one elsewhere does not compile.
  static void* operator new(size_t size) { return ::operator new(size); }

  std::weak_ptr<SharedRefBase> this_;
  bool made_ = false;
};

class ICInterface : public SharedRefBase {
 public:
  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;

  // The object a local binder serves, or null.
  static std::shared_ptr<ICInterface> asInterface(AIBinder* binder);
};

namespace internal {

// A local binder serving object under descriptor, with one strong reference.
SpAIBinder new_local_binder(const std::shared_ptr<ICInterface>& object, const char* descriptor);

// The descriptor a local binder was made for, or null.
const char* local_binder_descriptor(const AIBinder* binder);

// An object's link to its binder, which does not keep the binder alive.
class BinderLink {
 public:
  BinderLink() = default;
  BinderLink(const BinderLink&) = delete;
  BinderLink& operator=(const BinderLink&) = delete;
  ~BinderLink();

  // The binder while one lives, else the one create makes, linked here.
  SpAIBinder get(const std::function<SpAIBinder()>& create);

 private:
  friend struct BinderLinkAccess;
  AIBinder* binder_ = nullptr;  // guarded by the binders' lock
};

}  // namespace internal

template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  SpAIBinder asBinder() override {
    return link_.get([this] { return createBinder(); });
  }
  bool isRemote() final { return false; }

  static std::string makeServiceName(std::string_view instance) {
    return INTERFACE::descriptor + std::string("/") + std::string(instance);
  }

 protected:
  virtual SpAIBinder createBinder() = 0;

 private:
  internal::BinderLink link_;
};

template <typename INTERFACE>
class BpCInterface : public INTERFACE {
 public:
  explicit BpCInterface(const SpAIBinder& binder) : binder_(binder) {}
  SpAIBinder asBinder() final { return binder_; }
  bool isRemote() final { return AIBinder_isRemote(binder_.get()); }

 private:
  SpAIBinder binder_;
};

}  // namespace ndk
