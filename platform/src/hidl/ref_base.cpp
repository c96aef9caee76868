// RefBase's strong count.

#include <utils/RefBase.h>

namespace android {

RefBase::RefBase() = default;
RefBase::~RefBase() = default;

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}

void RefBase::incStrong(const void*) const {
  if (strong_.fetch_add(1, std::memory_order_relaxed) == 0) const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
  // Release, so this holder's writes happen before the deleting holder's
  // destructor; acquire on the last drop to see them.
  if (strong_.fetch_sub(1, std::memory_order_release) != 1) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  auto* self = const_cast<RefBase*>(this);
  self->onLastStrongRef(id);
  delete self;
}

int32_t RefBase::getStrongCount() const { return strong_.load(std::memory_order_relaxed); }

}  // namespace android
