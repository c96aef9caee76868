#pragma once
// The AIDL service process's body on a thread, for the tests: the host's
// service managers live inside the test's process.

#include "aidl_service_body.h"

#include <future>
#include <string>

namespace pasr_test {

// The AIDL instance the service registers.
extern const char kAidlInstance[];

// Forgets every registered service and declaration, then declares what
// the service's VINTF fragment (with_hidl: the --hidl variant's) declares.
void reset_service_managers(bool with_hidl);

// Runs the body on a thread until the instances it registers are found
// (the HIDL one too with options.hidl); false when it ended first.
bool start_body(const pasr_aidl_service::ServiceOptions& options, std::future<int>* body);

// Lets the pool go and waits for the body's exit status (-1 when it hangs).
int stop_body(std::future<int>& body);

}  // namespace pasr_test
