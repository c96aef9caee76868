// RefBase's strong count.

#include <utils/RefBase.h>

namespace android {

RefBase::RefBase() = default;
RefBase::~RefBase() = default;

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}

void RefBase::incStrong(const void*) const {
  if (strong_.fetch_add(1, std::memory_order_relaxed) == 0)
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::decStrong(const void* id) const {
  // acq_rel: every holder's writes happen before the last holder deletes.
  if (strong_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  auto* self = const_cast<RefBase*>(this);
  self->onLastStrongRef(id);
  delete self;
}

int32_t RefBase::getStrongCount() const { return strong_.load(std::memory_order_relaxed); }

}  // namespace android
