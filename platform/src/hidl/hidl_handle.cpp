// hidl_handle and hidl_memory ownership: copies clone, moves hand over.

#include <hidl/HidlSupport.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace android {
namespace hardware {

hidl_handle::hidl_handle(const hidl_handle& other) {
  if (other.handle_ == nullptr) return;
  handle_ = native_handle_clone(other.handle_);
  if (handle_ == nullptr) {
    // As on a device: a copy that cannot hold its own descriptors (out of
    // descriptors, or a bad handle) ends the process.
    fprintf(stderr, "Failed to clone native_handle in hidl_handle\n");
    abort();
  }
  owns_ = true;
}

hidl_handle::hidl_handle(hidl_handle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owns_(std::exchange(other.owns_, false)) {}

hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
  if (this == &other) return *this;
  hidl_handle copy(other);
  return *this = std::move(copy);
}

hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
  if (this == &other) return *this;
  release();
  handle_ = std::exchange(other.handle_, nullptr);
  owns_ = std::exchange(other.owns_, false);
  return *this;
}

hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
  release();
  handle_ = handle;
  return *this;
}

hidl_handle::~hidl_handle() { release(); }

void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
  release();
  handle_ = handle;
  owns_ = shouldOwn && handle != nullptr;
}

void hidl_handle::release() {
  if (owns_) {
    auto* owned = const_cast<native_handle_t*>(handle_);
    native_handle_close(owned);
    native_handle_delete(owned);
  }
  handle_ = nullptr;
  owns_ = false;
}

hidl_memory::hidl_memory(hidl_memory&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::move(other.handle_)),
      size_(std::exchange(other.size_, 0)) {
  other.name_.clear();
}

hidl_memory& hidl_memory::operator=(hidl_memory&& other) noexcept {
  if (this == &other) return *this;
  name_ = std::move(other.name_);
  handle_ = std::move(other.handle_);
  size_ = std::exchange(other.size_, 0);
  other.name_.clear();
  return *this;
}

}  // namespace hardware
}  // namespace android
