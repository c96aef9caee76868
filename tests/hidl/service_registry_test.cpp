/*
 * Checks the in-process registry that stands behind getService() and mapMemory(): its default
 * allocator and mapper, replacements that misbehave on purpose, scoped overrides, and use from
 * several threads. Most client-side checks go through one helper that allocates, maps inside the
 * callback and records what happened. Allocators and mappers are registered separately by name,
 * and a mapping needs both to be present. The registry is global, so the fixture returns it to its
 * defaults before and after a test.
 */
#include <host/service_registry.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidlmemory/mapping.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::mapMemory;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;
using pasr_host::ScopedAllocatorOverride;

class ServiceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { pasr_host::reset_service_registry(); }
  void TearDown() override { pasr_host::reset_service_registry(); }
};

// What a client that allocates through getService("ashmem") and maps the
// result gets to see.
struct ClientView {
  // The initial values describe a client that found no service at all, so an early return needs no
  // further filling in.
  bool found = false;
  bool transport_ok = false;
  // A count and not a flag, so that a callback run twice is told apart from one run once.
  int callbacks = 0;
  bool success = false;
  // Holds the mapping beyond the callback, so that the test can still read its pointer and size.
  sp<IMemory> mapped;
};

ClientView allocate_and_map(uint64_t size) {
  ClientView view;
  sp<IAllocator> allocator = IAllocator::getService("ashmem");
  view.found = allocator != nullptr;
  if (!view.found) return view;
  Return<void> ret = allocator->allocate(size, [&](bool success, const hidl_memory& memory) {
    ++view.callbacks;
    view.success = success;
    // Mapped inside the callback, because the memory is lent to it for the length of the call.
    if (success) view.mapped = mapMemory(memory);
  });
  // Tells whether the call went through, which is separate from success: a refusing allocator
  // gives true here and false there, a dead one gives false without a callback.
  view.transport_ok = ret.isOk();
  return view;
}

TEST_F(ServiceRegistryTest, DefaultAshmemAllocatorMapsToWritableMemory) {
  ClientView view = allocate_and_map(64);
  ASSERT_TRUE(view.success);
  EXPECT_EQ(view.callbacks, 1);
  ASSERT_NE(view.mapped, nullptr);
  ASSERT_NE(static_cast<void*>(view.mapped->getPointer()), nullptr);
  // Index 63 is the last of the 64 bytes, so the write fails if the mapping is shorter than asked
  // or read-only.
  static_cast<char*>(static_cast<void*>(view.mapped->getPointer()))[63] = 'x';
}

// One way for an allocator to fail, with the ClientView a caller should end up with. null_pointer
// is compared only when mapped is true.
struct MisbehaviourCase {
  const char* what;
  sp<IAllocator> (*make)();
  bool found, transport_ok;
  int callbacks;
  bool success, mapped, null_pointer;
};

// The rows fail one step later each time: no service, a refusal, a failed call, a memory that
// can't be mapped, and a mapping without an address. For "unmappable" the allocation succeeds with
// one callback, yet mapMemory() gives null.
const MisbehaviourCase kMisbehaviours[] = {
    {"missing service", [] { return sp<IAllocator>(); }, false, false, 0, false, false, false},
    {"refusing", pasr_host::make_refusing_allocator, true, true, 1, false, false, false},
    {"dead", pasr_host::make_dead_allocator, true, false, 0, false, false, false},
    {"unmappable", pasr_host::make_unmappable_allocator, true, true, 1, true, false, false},
    {"null pointer", pasr_host::make_null_pointer_allocator, true, true, 1, true, true, true},
};

TEST_F(ServiceRegistryTest, MisbehavingAllocatorsShowAsAClientSeesThem) {
  for (const MisbehaviourCase& c : kMisbehaviours) {
    SCOPED_TRACE(c.what);
    // Lasts for one turn of the loop, so the next case starts from the default allocator again.
    // The null pointer of the first case hides the service.
    ScopedAllocatorOverride scoped(c.make());
    ClientView view = allocate_and_map(4096);
    EXPECT_EQ(view.found, c.found);
    EXPECT_EQ(view.transport_ok, c.transport_ok);
    EXPECT_EQ(view.callbacks, c.callbacks);
    EXPECT_EQ(view.success, c.success);
    // Has to stop the test on a mismatch, since the lines below follow the pointer.
    ASSERT_EQ(view.mapped != nullptr, c.mapped);
    if (!c.mapped) continue;
    EXPECT_EQ(static_cast<void*>(view.mapped->getPointer()) == nullptr, c.null_pointer);
    // The size is reported in full even where the pointer is null, so a client can't tell from the
    // size that the memory is usable.
    EXPECT_EQ(static_cast<uint64_t>(view.mapped->getSize()), 4096u);
  }
}

TEST_F(ServiceRegistryTest, ScopedOverridesRestoreWhatWasThere) {
  const sp<IAllocator> original = IAllocator::getService("ashmem");
  ASSERT_NE(original, nullptr);
  const sp<IAllocator> refusing = pasr_host::make_refusing_allocator();
  {
    ScopedAllocatorOverride outer(refusing);
    EXPECT_EQ(IAllocator::getService("ashmem"), refusing);
    {
      // Overriding with null makes the lookup fail without losing what was there; the end of the
      // block brings back the outer override, not the original.
      ScopedAllocatorOverride inner(nullptr);
      EXPECT_EQ(IAllocator::getService("ashmem"), nullptr);
    }
    EXPECT_EQ(IAllocator::getService("ashmem"), refusing);
    // An override acts on its own instance name only: "ashmem" and "spare" are replaced and
    // restored independently.
    ScopedAllocatorOverride elsewhere(refusing, "spare");
    EXPECT_EQ(IAllocator::getService("spare"), refusing);
  }
  EXPECT_EQ(IAllocator::getService("ashmem"), original);
  EXPECT_EQ(IAllocator::getService("spare"), nullptr)
      << "an instance that was absent is absent again";
  // The one reference left is the local variable's; a higher count would mean that an ended
  // override still holds the object.
  EXPECT_EQ(refusing->getStrongCount(), 1) << "the registry let go of the override";
}

TEST_F(ServiceRegistryTest, UnregisterAndResetToDefaults) {
  // The result tells whether there was an entry to remove, so an unknown name gives false and
  // changes nothing.
  EXPECT_FALSE(pasr_host::unregister_allocator("spare"));
  EXPECT_EQ(IAllocator::getService(), nullptr) << "no \"default\" allocator by default";
  EXPECT_TRUE(pasr_host::unregister_allocator("ashmem"));
  EXPECT_EQ(IAllocator::getService("ashmem"), nullptr);
  EXPECT_FALSE(pasr_host::unregister_memory_mapper("nothing"));
  EXPECT_TRUE(pasr_host::unregister_memory_mapper("ashmem"));

  // Puts back the allocator alone. The allocation then works but the mapping finds no mapper,
  // which shows that the two are looked up separately.
  pasr_host::register_allocator("ashmem", pasr_host::make_ashmem_allocator());
  EXPECT_FALSE(allocate_and_map(16).mapped) << "no mapper for \"ashmem\" now";

  pasr_host::reset_service_registry();
  EXPECT_TRUE(allocate_and_map(16).mapped);
}

TEST_F(ServiceRegistryTest, MapMemoryUsesTheMapperRegisteredForTheName) {
  // A handle without descriptors or ints is enough, because the mapper below passes it on without
  // looking inside.
  native_handle_t* native = native_handle_create(0, 0);
  const hidl_memory custom("custom", native, 12);
  uint64_t size_seen = 0;
  // Captures a local by reference, so the mapper must be gone before the test returns; registering
  // an empty one further down removes it.
  pasr_host::register_memory_mapper("custom", [&](const hidl_memory& memory) {
    size_seen = memory.size();
    // A mapper runs outside the registry's lock: it may map in turn.
    return mapMemory(
        hidl_memory(pasr_host::kNullPointerMemoryName, memory.handle(), memory.size()));
  });
  sp<IMemory> mapped = mapMemory(custom);
  EXPECT_EQ(size_seen, 12u);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(mapped->getSize()), 12u);

  pasr_host::register_memory_mapper("custom", nullptr);
  // Set back to 0 so that the check below proves the removed mapper wasn't called again.
  size_seen = 0;
  EXPECT_EQ(mapMemory(custom), nullptr);
  EXPECT_EQ(size_seen, 0u) << "an empty mapper removes the entry";
  // A hidl_memory made from a raw handle doesn't own it, so the test has to delete it itself.
  native_handle_delete(native);
}

// A service that asks the registry from its destructor: dropping it under the
// registry's lock would deadlock (the test's timeout tells).
struct ReentrantAllocator : public IAllocator {
  ~ReentrantAllocator() override { (void)IAllocator::getService("ashmem"); }
  Return<void> allocate(uint64_t, allocate_cb) override { return Void(); }
};

// Covers the ways an entry can be dropped: by unregistering, by replacing it, by a reset and by
// the end of an override. In each the registry may hold the last reference, so the destructor runs
// inside that call and asks the registry again.
TEST_F(ServiceRegistryTest, ServicesAreDroppedOutsideTheLock) {
  pasr_host::register_allocator("reentrant", sp<ReentrantAllocator>(new ReentrantAllocator()));
  EXPECT_TRUE(pasr_host::unregister_allocator("reentrant"));
  pasr_host::register_allocator("reentrant", sp<ReentrantAllocator>(new ReentrantAllocator()));
  // Replaces the entry of the line above, whose object dies during this call; the reset then drops
  // the second one.
  pasr_host::register_allocator("reentrant", sp<ReentrantAllocator>(new ReentrantAllocator()));
  pasr_host::reset_service_registry();
  { ScopedAllocatorOverride scoped(sp<ReentrantAllocator>(new ReentrantAllocator())); }
}

TEST_F(ServiceRegistryTest, ConcurrentUseIsSafe) {
  // Holds the threads back until all have been created, so that their loops overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&go, t] {
      while (!go.load()) std::this_thread::yield();
      // Four threads share two names: 0 and 2 use "worker0", 1 and 3 use "worker1", so
      // registrations collide on a name as well as across names.
      const std::string instance = "worker" + std::to_string(t % 2);
      for (int i = 0; i < 200; ++i) {
        pasr_host::register_allocator(instance, pasr_host::make_refusing_allocator());
        (void)IAllocator::getService(instance);
        // The result isn't checked: the other thread with the same name may have removed the entry
        // first.
        pasr_host::unregister_allocator(instance);
        ClientView view = allocate_and_map(64);
        // The traffic on the worker names must not disturb the default "ashmem" allocator and
        // mapper.
        EXPECT_TRUE(view.mapped);
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
