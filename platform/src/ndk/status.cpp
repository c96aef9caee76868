// AStatus: an exception code, a transport status or a service-specific
// error, with a message.

#include <android/binder_status.h>

#include <cstring>
#include <new>
#include <string>

// The exception decides which other field has a meaning; the getters return a neutral value for a
// field that does not belong to the current exception.
struct AStatus {
  binder_exception_t exception = EX_NONE;
  binder_status_t status = STATUS_OK;  // under EX_TRANSACTION_FAILED
  int32_t service_specific = 0;        // under EX_SERVICE_SPECIFIC
  std::string message;
};

namespace {

// The factories below all end here. The result is on the heap and belongs to the caller, who frees
// it with AStatus_delete; a null message is kept as an empty one.
AStatus* make(binder_exception_t exception, binder_status_t status, int32_t service_specific,
              const char* message) {
  AStatus* made = new AStatus();
  made->exception = exception;
  made->status = status;
  made->service_specific = service_specific;
  if (message != nullptr) made->message = message;
  return made;
}

const char* exception_name(binder_exception_t exception) {
  switch (exception) {
    case EX_NONE: return "EX_NONE";
    case EX_SECURITY: return "EX_SECURITY";
    case EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
    case EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
    case EX_NULL_POINTER: return "EX_NULL_POINTER";
    case EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
    case EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
    case EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
    case EX_SERVICE_SPECIFIC: return "EX_SERVICE_SPECIFIC";
    case EX_PARCELABLE: return "EX_PARCELABLE";
    case EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
  }
  // Reached by a number outside the list; the description still prints the number itself beside
  // this name.
  return "EX_UNKNOWN";
}

}  // namespace

AStatus* AStatus_newOk(void) { return make(EX_NONE, STATUS_OK, 0, nullptr); }

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return AStatus_fromExceptionCodeWithMessage(exception, nullptr);
}

// EX_NONE with a message still gives an ok status, and its description leaves the message out.
// EX_SERVICE_SPECIFIC made this way carries error 0.
AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
  // A transaction failure without a transport status is an unknown one.
  const binder_status_t status = exception == EX_TRANSACTION_FAILED ? STATUS_UNKNOWN_ERROR : STATUS_OK;
  return make(exception, status, 0, message);
}

AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, nullptr);
}

// Error 0 is still a failure here, because AStatus_isOk looks at the exception alone.
AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message) {
  return make(EX_SERVICE_SPECIFIC, STATUS_OK, serviceSpecific, message);
}

AStatus* AStatus_fromStatus(binder_status_t status) {
  // Without this case, STATUS_OK would be wrapped in EX_TRANSACTION_FAILED and count as a failure.
  if (status == STATUS_OK) return AStatus_newOk();
  return make(EX_TRANSACTION_FAILED, status, 0, nullptr);
}

bool AStatus_isOk(const AStatus* status) { return status->exception == EX_NONE; }

binder_exception_t AStatus_getExceptionCode(const AStatus* status) { return status->exception; }

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  // A 0 can also be a real service-specific code, so the exception code is needed to tell the two
  // apart.
  return status->exception == EX_SERVICE_SPECIFIC ? status->service_specific : 0;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
  // STATUS_OK does not mean success: a status with EX_ILLEGAL_STATE returns it too. AStatus_isOk
  // is the test for success.
  return status->exception == EX_TRANSACTION_FAILED ? status->status : STATUS_OK;
}

// The pointer is into the status itself and dies with it; without a message it is an empty string,
// not null.
const char* AStatus_getMessage(const AStatus* status) { return status->message.c_str(); }

// Builds a new string on each call, which the caller frees with AStatus_deleteDescription.
// EX_SERVICE_SPECIFIC (-8) with error 5 and message "busy" reads: Status(-8, EX_SERVICE_SPECIFIC)
// error 5: 'busy'.
const char* AStatus_getDescription(const AStatus* status) {
  std::string text;
  if (status->exception == EX_NONE) {
    text = "No error";
  } else {
    text = std::string("Status(") + std::to_string(status->exception) + ", " + exception_name(status->exception) +
           ")";
    if (status->exception == EX_TRANSACTION_FAILED) text += " transport status " + std::to_string(status->status);
    if (status->exception == EX_SERVICE_SPECIFIC) text += " error " + std::to_string(status->service_specific);
    if (!status->message.empty()) text += ": '" + status->message + "'";
  }
  char* copy = new char[text.size() + 1];
  // The extra byte copies the terminating zero.
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void AStatus_deleteDescription(const char* description) { delete[] description; }

void AStatus_delete(AStatus* status) { delete status; }
