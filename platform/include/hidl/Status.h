#pragma once
// The result of a call on a HIDL interface: the transport status and the
// value. In-process calls always succeed in transport; a test double can
// still hand back a failed status to play a broken transport.
//
// As on a device, a Return is move-only and must be checked: one that holds a
// failed status and was never asked isOk() (or isDeadObject(), or
// withDefault()) aborts the process when it is destroyed or overwritten.
// Reading the value of a failed call aborts as well.

#include <utils/Errors.h>

#include <cstdint>
#include <string>
#include <utility>

namespace android {
namespace hardware {

class Status {
 public:
  enum Exception : int32_t {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
  };

  Status() = default;
  static Status ok() { return Status(); }
  static Status fromExceptionCode(int32_t exceptionCode, const char* message = nullptr);
  // OK stays OK; any other value is a failed transaction carrying it.
  static Status fromStatusT(status_t status);

  bool isOk() const { return exception_ == EX_NONE; }
  int32_t exceptionCode() const { return exception_; }
  // The transport error for EX_TRANSACTION_FAILED, else OK.
  status_t transactionError() const { return error_; }
  const std::string& exceptionMessage() const { return message_; }
  std::string description() const;

 private:
  int32_t exception_ = EX_NONE;
  status_t error_ = OK;
  std::string message_;
};

namespace details {

class return_status {
 public:
  return_status() = default;
  explicit return_status(const Status& status) : status_(status) {}

  return_status(const return_status&) = delete;
  return_status& operator=(const return_status&) = delete;
  // The moved-from side is left checked: only the new owner answers for it.
  return_status(return_status&& other) noexcept
      : status_(std::move(other.status_)), checked_(std::exchange(other.checked_, true)) {}
  return_status& operator=(return_status&& other) noexcept;
  ~return_status();

  // Each of these counts as checking the status.
  bool isOk() const {
    checked_ = true;
    return status_.isOk();
  }
  bool isDeadObject() const {
    checked_ = true;
    return status_.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
           status_.transactionError() == DEAD_OBJECT;
  }
  // Does not count as checking.
  std::string description() const { return status_.description(); }

 protected:
  // Reading the value of a failed call is a bug in the caller: as on a
  // device, it aborts the process.
  void assertOk() const;

 private:
  // Aborts when the status failed and nobody asked.
  void abortIfUnchecked() const;

  Status status_;
  mutable bool checked_ = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
 public:
  Return(T value) : value_(std::move(value)) {}
  Return(const Status& status) : details::return_status(status), value_() {}
  Return(Return&&) noexcept = default;
  Return& operator=(Return&&) noexcept = default;
  Return(const Return&) = delete;
  Return& operator=(const Return&) = delete;
  ~Return() = default;

  // The value; aborts when the transport failed (check isOk() first).
  operator T() const {
    assertOk();
    return value_;
  }
  T withDefault(T fallback) const { return isOk() ? value_ : std::move(fallback); }

 private:
  T value_;
};

template <>
class Return<void> : public details::return_status {
 public:
  Return() = default;
  Return(const Status& status) : details::return_status(status) {}
  Return(Return&&) noexcept = default;
  Return& operator=(Return&&) noexcept = default;
  Return(const Return&) = delete;
  Return& operator=(const Return&) = delete;
  ~Return() = default;
};

inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android
