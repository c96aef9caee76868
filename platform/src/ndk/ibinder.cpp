// Local binders: each serves one object and owns a reference to it. Strong
// counts and the objects' links to their binders change under one lock, so
// that a binder found through a link is never one being destroyed.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_stability.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "binder_internal.h"

struct AIBinder {
  int32_t strong = 1;  // guarded by binders_lock()
  std::shared_ptr<ndk::ICInterface> object;
  const char* descriptor = nullptr;
  bool vintf = false;
  ndk::internal::BinderLink* link = nullptr;  // guarded by binders_lock()
};

struct AIBinder_DeathRecipient {
  AIBinder_DeathRecipient_onBinderDied died = nullptr;  // never called: no binder here is remote
  AIBinder_DeathRecipient_onBinderUnlinked unlinked = nullptr;
};

namespace ndk {
namespace internal {

struct BinderLinkAccess {
  static AIBinder*& binder(BinderLink& link) { return link.binder_; }
};

namespace {

std::mutex& binders_lock() {
  static std::mutex* lock = new std::mutex();  // binders may be dropped at exit
  return *lock;
}

}  // namespace

SpAIBinder new_local_binder(const std::shared_ptr<ICInterface>& object, const char* descriptor) {
  AIBinder* binder = new AIBinder();
  binder->object = object;
  binder->descriptor = descriptor;
  return SpAIBinder(binder);
}

const char* local_binder_descriptor(const AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->descriptor;
}

bool is_vintf_stable(const AIBinder* binder) { return binder->vintf; }

BinderLink::~BinderLink() {
  std::lock_guard<std::mutex> guard(binders_lock());
  if (binder_ != nullptr) binder_->link = nullptr;
}

SpAIBinder BinderLink::get(const std::function<SpAIBinder()>& create) {
  {
    std::lock_guard<std::mutex> guard(binders_lock());
    if (binder_ != nullptr) {
      ++binder_->strong;
      return SpAIBinder(binder_);
    }
  }
  SpAIBinder made = create();  // outside the lock: it marks the binder
  if (made.get() == nullptr) return made;
  std::lock_guard<std::mutex> guard(binders_lock());
  if (binder_ != nullptr) {  // another thread linked one first: use that one
    ++binder_->strong;
    return SpAIBinder(binder_);  // made is dropped after the lock
  }
  binder_ = made.get();
  made.get()->link = this;
  return made;
}

}  // namespace internal

std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->object;
}

}  // namespace ndk

void AIBinder_incStrong(AIBinder* binder) {
  if (binder == nullptr) return;
  std::lock_guard<std::mutex> guard(ndk::internal::binders_lock());
  ++binder->strong;
}

void AIBinder_decStrong(AIBinder* binder) {
  if (binder == nullptr) return;
  std::shared_ptr<ndk::ICInterface> object;  // dropped after the lock
  {
    std::lock_guard<std::mutex> guard(ndk::internal::binders_lock());
    if (binder->strong <= 0) abort();  // a reference dropped twice
    if (--binder->strong > 0) return;
    if (binder->link != nullptr) ndk::internal::BinderLinkAccess::binder(*binder->link) = nullptr;
    object = std::move(binder->object);
  }
  delete binder;
}

bool AIBinder_isAlive(const AIBinder*) { return true; }

bool AIBinder_isRemote(const AIBinder*) { return false; }

binder_status_t AIBinder_ping(AIBinder* binder) { return binder == nullptr ? STATUS_UNEXPECTED_NULL : STATUS_OK; }

void AIBinder_markVintfStability(AIBinder* binder) { binder->vintf = true; }

void AIBinder_markVendorStability(AIBinder* binder) { binder->vintf = false; }

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onBinderDied) {
  if (onBinderDied == nullptr) return nullptr;
  AIBinder_DeathRecipient* recipient = new AIBinder_DeathRecipient();
  recipient->died = onBinderDied;
  return recipient;
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
  if (recipient != nullptr) recipient->unlinked = onUnlinked;
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) { delete recipient; }

binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  // The process that would die is this one: a local binder takes no link.
  if (recipient->unlinked != nullptr) recipient->unlinked(cookie);
  return STATUS_INVALID_OPERATION;
}

binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void*) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  return STATUS_NAME_NOT_FOUND;
}
