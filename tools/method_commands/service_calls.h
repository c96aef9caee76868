#pragma once
// The interface methods as the method commands call them, over either face
// of the service: the HIDL IPasrManager 1.1 or the stable AIDL
// IPasrManager. Both adapters hand back the same values, so a command
// prints the same line whichever interface carried it.

#include <aidl/vendor/xol/memory/pasrmanager/IPasrManager.h>
#include <vendor/xol/memory/pasrmanager/1.1/IPasrManager.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pasrctl {

// What a call gave: its value, or (ok false) the transport's failure, or
// (unsupported) why the service has no such method.
template <typename T>
struct Call {
  bool ok = false;
  bool unsupported = false;
  std::string failure;
  T value{};
};

// getPasrInfo's fields, as HIDL types them.
struct Geometry {
  uint32_t ramSize = 0;
  uint32_t segmentSize = 0;
  uint32_t numSegments = 0;
  uint64_t minFree = 0;
};

// getSegmentAllocatedMemAll's answer: the count, and the figures unless
// the region that should hold them could not be read.
struct Figures {
  uint32_t count = 0;
  bool readable = true;
  std::vector<int32_t> figures;
};

enum class Request { kOffline, kOnline, kOfflineAll, kOnlineAll };

// Whether a command is a HIDL 1.0 form. Over HIDL it calls the 1.0 method
// (which refuses sources above POWER_SERVICE), else the 1.1 one; AIDL has
// one method for both, without that check.
enum class Form { kV1_0, kV1_1 };

class ServiceCalls {
 public:
  virtual ~ServiceCalls() = default;
  virtual Call<int32_t> attempt(Request request, Form form, uint32_t src, uint32_t pri) = 0;
  virtual Call<int32_t> stateEnter(Form form, uint32_t src, uint32_t pri, uint32_t mode) = 0;
  virtual Call<int32_t> stateExit(Form form, uint32_t src) = 0;
  virtual Call<Geometry> getPasrInfo() = 0;
  virtual Call<uint32_t> getOnlineCount() = 0;
  virtual Call<uint32_t> getOfflineCount() = 0;
  virtual Call<int32_t> getSegmentAllocatedMem(uint32_t segment) = 0;
  virtual Call<Figures> getSegmentAllocatedMemAll() = 0;
  // Stable AIDL from version 2: the state is entered by a lease that these
  // calls hold until releaseLeases() or their own end. PASR_SUCCESS with a
  // lease, PASR_ERROR without (the service refused the state).
  virtual Call<int32_t> stateEnterLease(uint32_t src, uint32_t pri, uint32_t mode) = 0;
  // Releases every lease held, in the order taken; how many there were.
  virtual Call<uint32_t> releaseLeases() = 0;
};

// The calls over a HIDL service, which must outlive them.
std::unique_ptr<ServiceCalls> hidl_calls(::vendor::xol::memory::pasrmanager::V1_1::IPasrManager& service);

// The calls over an AIDL service, which they keep, with the leases they took.
std::unique_ptr<ServiceCalls> aidl_calls(
    std::shared_ptr<::aidl::vendor::xol::memory::pasrmanager::IPasrManager> service);

}  // namespace pasrctl
