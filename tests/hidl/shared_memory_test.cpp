/*
 * Checks the life of shared memory from allocation to unmapping: who owns the descriptor, how long
 * a mapping lasts, whether two processes see the same bytes, and which memories mapMemory()
 * refuses. Tests allocate through the "ashmem" service or build a hidl_memory by hand around a
 * memfd. The fixture compares the number of open descriptors before and after a test, so a handle
 * that stays open fails the test that left it.
 */
#include <android/hidl/allocator/1.0/IAllocator.h>
#include <android/hidl/memory/1.0/IMemory.h>
#include <hidlmemory/mapping.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "open_fds.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::mapMemory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::android::hidl::memory::V1_0::IMemory;

class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(allocator_, nullptr); }
  void TearDown() override { EXPECT_EQ(count_open_fds(), fds_at_start_) << "descriptor leaked"; }

  // A copy of the allocated memory, kept past the callback.
  hidl_memory allocate(uint64_t size) {
    hidl_memory kept;
    auto ret = allocator_->allocate(size, [&](bool success, const hidl_memory& memory) {
      EXPECT_TRUE(success);
      // Copying a hidl_memory clones its handle with a duplicated descriptor, so the copy stays
      // usable after the allocator closes its own.
      kept = memory;
    });
    EXPECT_TRUE(ret.isOk());
    return kept;
  }

  // Declared before allocator_ and so initialised first: a descriptor that the lookup left open
  // would count as a leak too.
  const size_t fds_at_start_ = count_open_fds();
  sp<IAllocator> allocator_ = IAllocator::getService("ashmem");
};

// getPointer() returns a Return<void*>; the inner cast unwraps it and the outer one gives the
// bytes a type.
uint32_t* words_of(const sp<IMemory>& memory) {
  return static_cast<uint32_t*>(static_cast<void*>(memory->getPointer()));
}

TEST_F(SharedMemoryTest, AllocateCallsBackOnceThenClosesItsHandle) {
  int calls = 0;
  int fd = -1;
  auto ret = allocator_->allocate(8192, [&](bool success, const hidl_memory& memory) {
    ++calls;
    EXPECT_TRUE(success);
    EXPECT_EQ(memory.name(), "ashmem");
    EXPECT_EQ(memory.size(), 8192u);
    ASSERT_NE(memory.handle(), nullptr);
    ASSERT_EQ(memory.handle()->numFds, 1);
    // Keeps only the number, not a duplicate, so that the check after the call can see whether the
    // allocator closed it.
    fd = memory.handle()->data[0];
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  });
  EXPECT_TRUE(ret.isOk());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the allocator's own descriptor is closed afterwards";
}

// A size of zero is valid, not a failure: the mapping object exists and reports size 0, but there
// is no address to use.
TEST_F(SharedMemoryTest, ZeroSizeRegionMapsToANullPointer) {
  hidl_memory memory = allocate(0);
  ASSERT_TRUE(memory.valid());
  EXPECT_EQ(memory.size(), 0u);
  sp<IMemory> mapped = mapMemory(memory);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(static_cast<void*>(mapped->getPointer()), nullptr);
  EXPECT_EQ(static_cast<uint64_t>(mapped->getSize()), 0u);
}

TEST_F(SharedMemoryTest, MappingOutlivesTheMemoryAndUnmapsWithTheIMemory) {
  // The allocated memory is a temporary that dies with the statement below, descriptor included,
  // so from then on the mapping stands alone.
  sp<IMemory> mapped;
  { mapped = mapMemory(allocate(4096)); }
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(mapped->getSize()), 4096u);
  void* address = mapped->getPointer();
  // 4096 bytes are 1024 words of four bytes, so 1023 is the last index.
  words_of(mapped)[1023] = 7;  // the last word: the whole size is mapped
  mapped.clear();
  // Asks about the old address without touching it, which would crash: msync() fails with ENOMEM
  // for a range that isn't mapped.
  EXPECT_EQ(msync(address, 4096, MS_ASYNC), -1);
  EXPECT_EQ(errno, ENOMEM) << "still mapped";
}

// Parent and a forked child map the same handle each on its own; each sees
// the other's writes only if both mappings are shared.
TEST_F(SharedMemoryTest, AnotherProcessMappingTheHandleSeesTheSameRegion) {
  hidl_memory memory = allocate(4096);
  sp<IMemory> mapped = mapMemory(memory);
  ASSERT_NE(mapped, nullptr);
  mapped->update();
  words_of(mapped)[0] = 0xC0FFEEu;
  mapped->commit();

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The child reports through its exit code, since a failed expectation here would never reach the
  // parent. _exit() also keeps it from running the test program's own exit handlers.
  if (child == 0) {
    sp<IMemory> own = mapMemory(memory);
    // The fork inherited the parent's mapping, so equal addresses would mean that the child isn't
    // testing a mapping of its own.
    if (own == nullptr || words_of(own) == words_of(mapped)) _exit(2);
    own->read();
    if (words_of(own)[0] != 0xC0FFEEu) _exit(3);
    own->update();
    words_of(own)[1] = 0xBEEFu;
    own->commit();
    _exit(0);
  }
  int status = 0;
  // Waiting for the child to end also orders the accesses: its write is complete before the parent
  // reads word 1.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << "2: child could not map; 3: child did not see the parent's write";
  mapped->read();
  EXPECT_EQ(words_of(mapped)[1], 0xBEEFu) << "parent did not see the child's write";
}

struct UnmappableCase {
  const char* what;
  hidl_memory (*make)(int memfd);
};

// Builds a memory that owns its handle, with duplicates of the given descriptors. The caller's
// descriptor stays open, so one memfd can serve all the cases; a negative entry is stored as -1.
hidl_memory with_fds(const char* name, std::vector<int> fds, int num_ints, uint64_t size) {
  native_handle_t* native = native_handle_create(static_cast<int>(fds.size()), num_ints);
  for (size_t i = 0; i < fds.size(); ++i)
    native->data[i] = fds[i] < 0 ? -1 : fcntl(fds[i], F_DUPFD_CLOEXEC, 0);
  hidl_handle owned;
  // Ownership makes the handle close its descriptors and free itself with the memory, which the
  // leak check in TearDown relies on.
  owned.setTo(native, /*shouldOwn=*/true);
  return hidl_memory(name, std::move(owned), size);
}

// The rows depart from the control case at the end of the test, which has the name "ashmem", one
// valid descriptor, no ints and a size within the region, so a refusal can be traced to what the
// row changes.
const UnmappableCase kUnmappable[] = {
    {"another kind of memory", [](int fd) { return with_fds("ion", {fd}, 0, 4096); }},
    {"no name", [](int fd) { return with_fds("", {fd}, 0, 4096); }},
    {"no handle", [](int) { return hidl_memory("ashmem", nullptr, 4096); }},
    {"no descriptor", [](int) { return with_fds("ashmem", {}, 0, 4096); }},
    {"two descriptors",
     [](int fd) {
       return with_fds("ashmem", {fd, fd}, 0, 4096);
     }},
    {"ints beside the descriptor", [](int fd) { return with_fds("ashmem", {fd}, 1, 4096); }},
    {"an unset descriptor", [](int) { return with_fds("ashmem", {-1}, 0, 4096); }},
    {"a size past the region's end", [](int fd) { return with_fds("ashmem", {fd}, 0, 8192); }},
    {"a zero-size memory whose descriptor is unset",
     [](int) { return with_fds("ashmem", {-1}, 0, 0); }},
};

TEST_F(SharedMemoryTest, MapMemoryRefusesWhatItCannotMap) {
  const int memfd = memfd_create("unmappable-test", MFD_CLOEXEC);
  // Sets the region's end: 4096 bytes fit, and the row that asks for 8192 reaches past it.
  ASSERT_EQ(ftruncate(memfd, 4096), 0);
  for (const UnmappableCase& c : kUnmappable) {
    EXPECT_EQ(mapMemory(c.make(memfd)), nullptr) << c.what;
  }
  // Shows that the refusals above come from the changes and not from the memfd itself.
  EXPECT_NE(mapMemory(with_fds("ashmem", {memfd}, 0, 4096)), nullptr) << "the control case maps";
  // Must happen before TearDown counts the open descriptors.
  close(memfd);
}

}  // namespace
