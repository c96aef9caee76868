#pragma once
// The C++ owners of libbinder_ndk's handles, host stand-in: ndk::SpAIBinder
// holds one strong reference to a binder, ndk::ScopedAStatus owns a status,
// ndk::ScopedAIBinder_DeathRecipient a death recipient.
// Both are what the generated NDK code and its callers pass around.

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <string>
#include <utility>

namespace ndk {

class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Adopts one strong reference (as AServiceManager_checkService gives).
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  SpAIBinder(const SpAIBinder& other) : binder_(other.binder_) {
    if (binder_ != nullptr) AIBinder_incStrong(binder_);
  }
  SpAIBinder(SpAIBinder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this != &other) {
      if (other.binder_ != nullptr) AIBinder_incStrong(other.binder_);
      set(other.binder_);
    }
    return *this;
  }
  SpAIBinder& operator=(SpAIBinder&& other) noexcept {
    if (this != &other) set(std::exchange(other.binder_, nullptr));
    return *this;
  }
  ~SpAIBinder() { set(nullptr); }

  AIBinder* get() const { return binder_; }
  // Drops the reference held and adopts binder's.
  void set(AIBinder* binder) {
    AIBinder* previous = std::exchange(binder_, binder);
    if (previous != nullptr) AIBinder_decStrong(previous);
  }

  bool operator==(const SpAIBinder& other) const { return binder_ == other.binder_; }
  bool operator!=(const SpAIBinder& other) const { return binder_ != other.binder_; }

 private:
  AIBinder* binder_ = nullptr;
};

class ScopedAStatus {
 public:
  // Adopts status; a null status is not ok.
  explicit ScopedAStatus(AStatus* status = nullptr) : status_(status) {}
  ScopedAStatus(ScopedAStatus&& other) noexcept : status_(std::exchange(other.status_, nullptr)) {}
  ScopedAStatus& operator=(ScopedAStatus&& other) noexcept {
    if (this != &other) reset(std::exchange(other.status_, nullptr));
    return *this;
  }
  ScopedAStatus(const ScopedAStatus&) = delete;
  ScopedAStatus& operator=(const ScopedAStatus&) = delete;
  ~ScopedAStatus() { reset(nullptr); }

  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
    return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t serviceSpecific) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(serviceSpecific));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message) {
    return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, message));
  }
  static ScopedAStatus fromStatus(binder_status_t status) { return ScopedAStatus(AStatus_fromStatus(status)); }

  AStatus* get() const { return status_; }
  bool isOk() const { return status_ != nullptr && AStatus_isOk(status_); }
  binder_exception_t getExceptionCode() const { return AStatus_getExceptionCode(status_); }
  int32_t getServiceSpecificError() const { return AStatus_getServiceSpecificError(status_); }
  binder_status_t getStatus() const { return AStatus_getStatus(status_); }
  const char* getMessage() const { return AStatus_getMessage(status_); }
  std::string getDescription() const {
    const char* text = AStatus_getDescription(status_);
    std::string description(text);
    AStatus_deleteDescription(text);
    return description;
  }

 private:
  void reset(AStatus* status) {
    AStatus* previous = std::exchange(status_, status);
    if (previous != nullptr) AStatus_delete(previous);
  }

  AStatus* status_;
};

class ScopedAIBinder_DeathRecipient {
 public:
  // Adopts recipient.
  explicit ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient* recipient = nullptr) : recipient_(recipient) {}
  ScopedAIBinder_DeathRecipient(ScopedAIBinder_DeathRecipient&& other) noexcept
      : recipient_(std::exchange(other.recipient_, nullptr)) {}
  ScopedAIBinder_DeathRecipient& operator=(ScopedAIBinder_DeathRecipient&& other) noexcept {
    if (this != &other) set(std::exchange(other.recipient_, nullptr));
    return *this;
  }
  ScopedAIBinder_DeathRecipient(const ScopedAIBinder_DeathRecipient&) = delete;
  ScopedAIBinder_DeathRecipient& operator=(const ScopedAIBinder_DeathRecipient&) = delete;
  ~ScopedAIBinder_DeathRecipient() { set(nullptr); }

  AIBinder_DeathRecipient* get() const { return recipient_; }
  void set(AIBinder_DeathRecipient* recipient) {
    AIBinder_DeathRecipient* previous = std::exchange(recipient_, recipient);
    if (previous != nullptr) AIBinder_DeathRecipient_delete(previous);
  }

 private:
  AIBinder_DeathRecipient* recipient_;
};

}  // namespace ndk
