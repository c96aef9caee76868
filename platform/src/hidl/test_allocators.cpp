// Allocators that misbehave the ways a device's can, for tests.

#include <host/service_registry.h>

#include <fcntl.h>
#include <unistd.h>

#include "default_memory.h"

namespace pasr_host {
namespace {

using ::android::DEAD_OBJECT;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

// Supplies allocators that each fail at a different stage: refusing through the callback, failing
// the transport with no callback, failing after a grant, or granting memory that does not map
// usefully. The granting ones use hand_out_region, and the memory name they pass decides which
// registered mapper mapMemory later picks. The make_ functions return them as plain IAllocator
// references, ready to be registered or used in a ScopedAllocatorOverride.
struct RefusingAllocator : public IAllocator {
  Return<void> allocate(uint64_t, allocate_cb _hidl_cb) override {
    _hidl_cb(false, hidl_memory());
    return Void();
  }
};

// Returns without touching the callback, so a client that waits for its callback to set a result
// must look at the status instead.
struct DeadAllocator : public IAllocator {
  Return<void> allocate(uint64_t, allocate_cb) override { return Status::fromStatusT(DEAD_OBJECT); }
};

// Differs from DeadAllocator in the error alone: fromExceptionCode fills in UNKNOWN_ERROR, not
// DEAD_OBJECT.
struct BrokenTransportAllocator : public IAllocator {
  Return<void> allocate(uint64_t, allocate_cb) override {
    return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED);
  }
};

struct FailingAfterGrantAllocator : public IAllocator {
  Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
    // The region goes out before the failed status is returned, so the client has to cope with a
    // grant from a call that reports failure.
    detail::hand_out_region(detail::create_memfd(size), detail::kAshmemName, size, _hidl_cb);
    return Status::fromStatusT(::android::FAILED_TRANSACTION);
  }
};

struct UnmappableAllocator : public IAllocator {
  Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      // With no pipe to offer, for instance when descriptors run out, this becomes an ordinary
      // refusal.
      _hidl_cb(false, hidl_memory());
      return Void();
    }
    close(fds[1]);
    // A pipe end is a valid descriptor that mmap rejects, and the ashmem name still selects the
    // ordinary mapper, so the failure shows up only at mapping time.
    detail::hand_out_region(fds[0], detail::kAshmemName, size, _hidl_cb);
    return Void();
  }
};

struct NullPointerAllocator : public IAllocator {
  Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
    // The memory itself is a memfd; the name alone routes it to map_to_null_pointer.
    detail::hand_out_region(detail::create_memfd(size), kNullPointerMemoryName, size, _hidl_cb);
    return Void();
  }
};

}  // namespace

sp<IAllocator> make_refusing_allocator() { return sp<RefusingAllocator>(new RefusingAllocator()); }
sp<IAllocator> make_dead_allocator() { return sp<DeadAllocator>(new DeadAllocator()); }
sp<IAllocator> make_broken_transport_allocator() { return sp<BrokenTransportAllocator>(new BrokenTransportAllocator()); }
sp<IAllocator> make_failing_after_grant_allocator() {
  return sp<FailingAfterGrantAllocator>(new FailingAfterGrantAllocator());
}
sp<IAllocator> make_unmappable_allocator() { return sp<UnmappableAllocator>(new UnmappableAllocator()); }
sp<IAllocator> make_null_pointer_allocator() { return sp<NullPointerAllocator>(new NullPointerAllocator()); }

}  // namespace pasr_host
