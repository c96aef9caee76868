#pragma once
// Status codes of the platform's C++ utilities: 0 or a negated errno value.

#include <cerrno>
#include <cstdint>

namespace android {

typedef int32_t status_t;

enum {
  OK = 0,
  NO_ERROR = OK,
  UNKNOWN_ERROR = INT32_MIN,
  NO_MEMORY = -ENOMEM,
  INVALID_OPERATION = -ENOSYS,
  BAD_VALUE = -EINVAL,
  NAME_NOT_FOUND = -ENOENT,
  PERMISSION_DENIED = -EPERM,
  NO_INIT = -ENODEV,
  ALREADY_EXISTS = -EEXIST,
  DEAD_OBJECT = -EPIPE,
  FAILED_TRANSACTION = UNKNOWN_ERROR + 2,
  BAD_INDEX = -EOVERFLOW,
  TIMED_OUT = -ETIMEDOUT,
};

}  // namespace android
