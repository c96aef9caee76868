#pragma once
// The HIDL value types (hidl_string, hidl_vec, hidl_array, hidl_handle,
// hidl_memory, hidl_death_recipient) and the helpers that the code hidl-gen
// generates from a .hal file calls: the enum and bitfield helpers and the
// toString of plain values.

#include <cutils/native_handle.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

using ::android::sp;

class hidl_string {
 public:
  hidl_string() = default;
  hidl_string(const char* text) : text_(text ? text : "") {}
  hidl_string(const char* text, size_t length) : text_(text, length) {}
  hidl_string(const std::string& text) : text_(text) {}
  hidl_string(std::string&& text) : text_(std::move(text)) {}

  const char* c_str() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }
  operator std::string() const { return text_; }

  friend bool operator==(const hidl_string& a, const hidl_string& b) { return a.text_ == b.text_; }
  friend bool operator!=(const hidl_string& a, const hidl_string& b) { return a.text_ != b.text_; }
  friend bool operator<(const hidl_string& a, const hidl_string& b) { return a.text_ < b.text_; }
  friend std::ostream& operator<<(std::ostream& out, const hidl_string& s) {
    return out << s.text_;
  }

 private:
  std::string text_;
};

// Element type must not be bool (std::vector<bool> has no data()).
template <typename T>
class hidl_vec {
 public:
  hidl_vec() = default;
  explicit hidl_vec(size_t count) : items_(count) {}
  hidl_vec(std::initializer_list<T> items) : items_(items) {}
  hidl_vec(const std::vector<T>& items) : items_(items) {}
  hidl_vec(std::vector<T>&& items) : items_(std::move(items)) {}

  size_t size() const { return items_.size(); }
  void resize(size_t count) { items_.resize(count); }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  typename std::vector<T>::iterator begin() { return items_.begin(); }
  typename std::vector<T>::iterator end() { return items_.end(); }
  typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T>::const_iterator end() const { return items_.end(); }
  operator std::vector<T>() const { return items_; }

  friend bool operator==(const hidl_vec& a, const hidl_vec& b) { return a.items_ == b.items_; }
  friend bool operator!=(const hidl_vec& a, const hidl_vec& b) { return a.items_ != b.items_; }

 private:
  std::vector<T> items_;
};

// A native handle, owned or merely referred to. A copy always owns a deep
// clone (its descriptors dup()ed), so it outlives the original. A copy of a
// handle that cannot be cloned (out of descriptors) aborts the process.
class hidl_handle {
 public:
  hidl_handle() = default;
  // Refers to handle without owning it.
  hidl_handle(const native_handle_t* handle) : handle_(handle) {}
  hidl_handle(const hidl_handle& other);
  hidl_handle(hidl_handle&& other) noexcept;
  hidl_handle& operator=(const hidl_handle& other);
  hidl_handle& operator=(hidl_handle&& other) noexcept;
  hidl_handle& operator=(const native_handle_t* handle);
  ~hidl_handle();

  // Drops what was held; with shouldOwn, handle is closed and deleted when
  // this goes.
  void setTo(native_handle_t* handle, bool shouldOwn = false);

  const native_handle_t* getNativeHandle() const { return handle_; }
  const native_handle_t* operator->() const { return handle_; }
  operator const native_handle_t*() const { return handle_; }

 private:
  void release();

  const native_handle_t* handle_ = nullptr;
  bool owns_ = false;
};

// A shared-memory region as passed between processes: the kind of memory
// (its name, e.g. "ashmem"), the handle holding its descriptor, its size.
// Copies own a deep clone of the handle, and abort when it cannot be made;
// see hidl_handle.
class hidl_memory {
 public:
  hidl_memory() = default;
  // Refers to handle without owning it.
  hidl_memory(const hidl_string& name, const native_handle_t* handle, size_t size)
      : name_(name), handle_(handle), size_(size) {}
  // Takes handle as given: an lvalue is cloned, an rvalue moved in.
  hidl_memory(const hidl_string& name, hidl_handle handle, size_t size)
      : name_(name), handle_(std::move(handle)), size_(size) {}
  hidl_memory(const hidl_memory& other) = default;
  hidl_memory(hidl_memory&& other) noexcept;
  hidl_memory& operator=(const hidl_memory& other) = default;
  hidl_memory& operator=(hidl_memory&& other) noexcept;

  const native_handle_t* handle() const { return handle_.getNativeHandle(); }
  uint64_t size() const { return size_; }
  const hidl_string& name() const { return name_; }
  // A handle and a name: says nothing about whether the region maps.
  bool valid() const { return handle() != nullptr && !name_.empty(); }

 private:
  hidl_string name_;
  hidl_handle handle_;
  uint64_t size_ = 0;
};

// A fixed-size array of a .hal file (T[N]); one dimension, all the
// generated code here needs (IBase's hash chain).
template <typename T, size_t N>
class hidl_array {
 public:
  hidl_array() = default;
  explicit hidl_array(const T* source) {
    for (size_t i = 0; i < N; ++i) items_[i] = source[i];
  }

  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  static constexpr size_t size() { return N; }

  friend bool operator==(const hidl_array& a, const hidl_array& b) { return a.items_ == b.items_; }
  friend bool operator!=(const hidl_array& a, const hidl_array& b) { return a.items_ != b.items_; }

 private:
  std::array<T, N> items_{};
};

// Told when the process serving an interface dies (see IBase::linkToDeath).
struct hidl_death_recipient : virtual public RefBase {
  virtual void serviceDied(uint64_t cookie,
                           const ::android::wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

// An enum's values or'ed together, as its underlying type.
template <typename Enum>
using hidl_bitfield = typename std::underlying_type<Enum>::type;

namespace details {

// Marks a generated interface class (as opposed to a proxy or stub).
struct i_tag {};

// "0x" and the value's bits in hex, at the value's own width.
template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
std::string toHexString(T value) {
  static const char kDigits[] = "0123456789abcdef";
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[bits & 0xf]);
    bits = static_cast<std::make_unsigned_t<T>>(bits >> 4);
  } while (bits != 0);
  return "0x" + digits;
}

// The values of each enum, in declaration order; the generated header of
// the enum specialises it, so every file that includes that header defines
// the specialisation. gcc gives it internal linkage, as a const variable;
// clang gives it external linkage, and two such files would collide at the
// link, unless the template sits in an unnamed namespace (which gcc does
// not let the generated code specialise from outside).
#if defined(__clang__)
namespace {
#endif
template <typename Enum>
constexpr std::array<Enum, 0> hidl_enum_values{};
#if defined(__clang__)
}  // namespace
#endif

}  // namespace details

// for (auto value : hidl_enum_range<Enum>()) walks an enum's values.
template <typename Enum>
struct hidl_enum_range {
  constexpr auto begin() const { return std::begin(details::hidl_enum_values<Enum>); }
  constexpr auto end() const { return std::end(details::hidl_enum_values<Enum>); }
};

// The text of a number inside a generated struct's toString.
template <typename T, typename = std::enable_if_t<std::is_arithmetic<T>::value>>
std::string toString(T value) {
  return std::to_string(value);
}

}  // namespace hardware
}  // namespace android
