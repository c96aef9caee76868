/*
 * Keeps an object alive for as long as an sp points at it, by calling incStrong() when a pointer
 * is gained and decStrong() when it is let go. Copies add a reference; moves hand over the one
 * already counted and leave the source null. Assignment, clear() and the destructor all end in
 * reset_to(), which expects the new pointer to be counted beforehand.
 */
#pragma once
// sp<T>: a strong, intrusive reference to an object that counts its own
// references (see RefBase). T needs incStrong(const void*) and
// decStrong(const void*).

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace android {

template <typename T>
class sp {
  // Lets sp<Derived> become sp<Base> but not the reverse: where U* does not convert to T*, the
  // overload drops out instead of failing inside its body.
  template <typename U>
  using if_convertible = std::enable_if_t<std::is_convertible<U*, T*>::value, int>;

 public:
  sp() noexcept = default;
  sp(std::nullptr_t) noexcept {}
  // Implicit, so that `sp<Foo> foo = new Foo;` reads as on a device.
  sp(T* other) : ptr_(other) { acquire(); }
  sp(const sp& other) : ptr_(other.ptr_) { acquire(); }
  sp(sp&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <typename U, if_convertible<U> = 0>
  sp(const sp<U>& other) : ptr_(other.get()) {
    acquire();
  }
  template <typename U, if_convertible<U> = 0>
  sp(sp<U>&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}

  ~sp() { reset_to(nullptr); }

  // The new object is counted before the old one is dropped. Assigning the pointer already held
  // takes its count from 1 to 2 and back to 1; the other order would reach 0 and delete the
  // object.
  sp& operator=(T* other) {
    if (other) other->incStrong(this);
    reset_to(other);
    return *this;
  }
  sp& operator=(const sp& other) { return *this = other.ptr_; }
  sp& operator=(sp&& other) noexcept {
    if (this != &other) reset_to(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  template <typename U, if_convertible<U> = 0>
  sp& operator=(const sp<U>& other) {
    return *this = static_cast<T*>(other.get());
  }
  template <typename U, if_convertible<U> = 0>
  sp& operator=(sp<U>&& other) noexcept {
    reset_to(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  sp& operator=(std::nullptr_t) noexcept {
    reset_to(nullptr);
    return *this;
  }

  template <typename... Args>
  static sp<T> make(Args&&... args) {
    return sp<T>(new T(std::forward<Args>(args)...));
  }

  void clear() noexcept { reset_to(nullptr); }
  // Both references stay counted, so neither object is touched.
  void swap(sp& other) noexcept { std::swap(ptr_, other.ptr_); }

  T* get() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

 private:
  // sp<U> and sp<T> are unrelated classes, and the converting moves need to null the other's ptr_.
  template <typename U>
  friend class sp;

  void acquire() const {
    if (ptr_) ptr_->incStrong(this);
  }
  // Takes a reference already counted for this sp and drops the old one.
  void reset_to(T* counted) noexcept {
    // ptr_ changes before decStrong(), which may run a destructor that reaches this same sp; it
    // then finds the new value, not a pointer to a dying object.
    T* old = std::exchange(ptr_, counted);
    if (old) old->decStrong(this);
  }

  T* ptr_ = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) {
  return a.get() == b.get();
}
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) {
  return a.get() != b.get();
}
// std::less gives a total order even for pointers to unrelated objects, where the built-in < does
// not, so an sp can be a key in an ordered container.
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) {
  return std::less<const void*>()(a.get(), b.get());
}
template <typename T, typename U>
bool operator==(const sp<T>& a, const U* b) {
  return a.get() == b;
}
template <typename T, typename U>
bool operator!=(const sp<T>& a, const U* b) {
  return a.get() != b;
}
template <typename T, typename U>
bool operator==(const T* a, const sp<U>& b) {
  return a == b.get();
}
template <typename T, typename U>
bool operator!=(const T* a, const sp<U>& b) {
  return a != b.get();
}
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) {
  return a.get() != nullptr;
}
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& b) {
  return b.get() == nullptr;
}
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& b) {
  return b.get() != nullptr;
}

}  // namespace android
