// Transport status texts, and the abort on reading a failed call's value.

#include <hidl/Status.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace android {
namespace hardware {
namespace {

// Builds Status values from exception codes or status_t errors, turns them into text, and aborts
// the process when a failure is ignored. description() gets the exception's name from
// exception_name and falls back to the number when that returns null. return_status carries a
// Status with a checked flag; dropping or overwriting an unchecked failure, or reading the value
// of a failed call, prints the description and aborts.
const char* exception_name(int32_t code) {
  switch (code) {
    case Status::EX_NONE: return "EX_NONE";
    case Status::EX_SECURITY: return "EX_SECURITY";
    case Status::EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
    case Status::EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
    case Status::EX_NULL_POINTER: return "EX_NULL_POINTER";
    case Status::EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
    case Status::EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
    case Status::EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
    case Status::EX_HAS_REPLY_HEADER: return "EX_HAS_REPLY_HEADER";
    case Status::EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
    default: return nullptr;
  }
}

}  // namespace

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
  Status status;
  status.exception_ = exceptionCode;
  // A transaction failure carries an error code too; with none given, description() reports
  // "unknown error".
  if (exceptionCode == EX_TRANSACTION_FAILED) status.error_ = UNKNOWN_ERROR;
  if (message != nullptr) status.message_ = message;
  return status;
}

Status Status::fromStatusT(status_t error) {
  Status status;
  if (error != OK) {
    status.exception_ = EX_TRANSACTION_FAILED;
    status.error_ = error;
  }
  return status;
}

std::string Status::description() const {
  if (isOk()) return "No error";
  std::string text = "Status(";
  const char* name = exception_name(exception_);
  text += name ? name : std::to_string(exception_);
  text += ")";
  if (exception_ == EX_TRANSACTION_FAILED) {
    text += ": ";
    // Errors are negated errno values: DEAD_OBJECT is -EPIPE, so the text ends in strerror(EPIPE),
    // "Broken pipe". UNKNOWN_ERROR is the smallest int32_t, which cannot be negated without
    // overflow, so it is kept away from strerror.
    text += error_ < 0 && error_ != UNKNOWN_ERROR ? strerror(-error_) : "unknown error";
  }
  if (!message_.empty()) text += ": '" + message_ + "'";
  return text;
}

namespace details {

return_status& return_status::operator=(return_status&& other) noexcept {
  if (this == &other) return *this;
  // The old status is about to be lost, so an unchecked failure in it must abort now.
  abortIfUnchecked();
  status_ = std::move(other.status_);
  // The source counts as checked from here on, so its destructor does not abort over a failure
  // that this object now carries.
  checked_ = std::exchange(other.checked_, true);
  return *this;
}

return_status::~return_status() { abortIfUnchecked(); }

void return_status::abortIfUnchecked() const {
  if (checked_ || status_.isOk()) return;
  // Written straight to stderr: the process is going, and the log may be
  // held by a capture that would never show the line.
  fprintf(stderr, "Failed HIDL return status not checked: %s\n", description().c_str());
  abort();
}

void return_status::assertOk() const {
  // Reading the value counts as the check, so the destructor stays quiet afterwards.
  checked_ = true;
  if (status_.isOk()) return;
  fprintf(stderr, "Attempted to retrieve value from failed HIDL call: %s\n", description().c_str());
  abort();
}

}  // namespace details
}  // namespace hardware
}  // namespace android
