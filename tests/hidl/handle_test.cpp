/*
 * Checks who owns the descriptors when native handles, and the hidl_handle and hidl_memory objects
 * around them, are cloned, copied, moved and destroyed. The tests build handles over a small
 * memfd, let one holder go and look at whether the descriptor of the other is still open and still
 * names the same file. The fixture compares the number of open descriptors before and after each
 * of its tests, so a clone that nobody closes fails the test even where no line looks for it. The
 * death test stands outside the fixture and checks that a copy aborts when its clone cannot be
 * made.
 */
#include <cutils/native_handle.h>
#include <hidl/HidlSupport.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "open_fds.h"

namespace {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;

// A handle with one memfd descriptor, one int, and the memfd sized to 4096.
native_handle_t* make_memfd_handle() {
  // One descriptor and one int: descriptors come first in data, so data[0] is the memfd and
  // data[1] the int.
  native_handle_t* handle = native_handle_create(1, 1);
  handle->data[0] = memfd_create("handle-test", MFD_CLOEXEC);
  handle->data[1] = 42;
  // The failure is recorded but the handle is still returned, so callers need no null check for
  // it.
  if (ftruncate(handle->data[0], 4096) != 0) ADD_FAILURE() << "ftruncate";
  return handle;
}

// Whether two descriptors are distinct yet open the same file.
bool same_file_other_fd(int a, int b) {
  struct stat sa {
  }, sb{};
  // Inode numbers are unique only within one device, so both are compared. A closed descriptor
  // fails fstat() and gives false.
  return a != b && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

// True says only that the number is in use; a closed number can be handed out again by a later
// open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

class HandleTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(count_open_fds(), fds_at_start_) << "descriptor leaked"; }
  // Counted when the fixture is constructed, before the test body opens anything; TearDown counts
  // again once the body's locals are gone.
  const size_t fds_at_start_ = count_open_fds();
};

TEST_F(HandleTest, CreateRejectsBadCountsAndStartsSlotsUnset) {
  // A negative count and one of 1025 are refused, for descriptors and ints alike.
  const std::pair<int, int> bad_counts[] = {{-1, 0}, {0, -1}, {1025, 0}, {0, 1025}};
  for (const auto& counts : bad_counts) {
    EXPECT_EQ(native_handle_create(counts.first, counts.second), nullptr)
        << counts.first << " fds, " << counts.second << " ints";
  }
  native_handle_t* fresh = native_handle_create(2, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->data[0], -1);
  EXPECT_EQ(fresh->data[1], -1);
  EXPECT_EQ(native_handle_close(fresh), 0);  // closes nothing, stdin included
  // Slots that started at 0 would have made the close above shut descriptor 0. This needs stdin to
  // be open when the test starts.
  EXPECT_TRUE(is_open(0));
  EXPECT_EQ(native_handle_delete(fresh), 0);
}

TEST_F(HandleTest, CloneDupsDescriptorsAndCopiesInts) {
  native_handle_t* original = make_memfd_handle();
  native_handle_t* clone = native_handle_clone(original);
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(same_file_other_fd(original->data[0], clone->data[0]));
  EXPECT_EQ(clone->data[1], 42);
  // A plain dup() clears the close-on-exec flag, so the clone has to set it itself.
  EXPECT_NE(fcntl(clone->data[0], F_GETFD) & FD_CLOEXEC, 0);

  // Closing and freeing are separate calls: native_handle_delete() frees the memory only, so the
  // close must come first.
  native_handle_close(original);
  native_handle_delete(original);
  EXPECT_TRUE(is_open(clone->data[0]));
  native_handle_close(clone);
  native_handle_delete(clone);
}

TEST_F(HandleTest, HidlHandleOwnsOnlyWhatItIsGivenToOwn) {
  native_handle_t* native = make_memfd_handle();
  const int fd = native->data[0];
  { hidl_handle borrowed(native); }
  // A hidl_handle built from a raw pointer only borrows it, so its destructor closes nothing.
  EXPECT_TRUE(is_open(fd));

  hidl_handle copy;
  {
    hidl_handle owner;
    // From here the handle belongs to owner, and the test must not close or delete native itself.
    owner.setTo(native, /*shouldOwn=*/true);
    copy = owner;
  }
  EXPECT_FALSE(is_open(fd)) << "owner closed its handle";
  ASSERT_NE(copy.getNativeHandle(), nullptr);
  EXPECT_TRUE(is_open(copy->data[0])) << "the copy holds its own clone";

  hidl_handle moved = std::move(copy);
  // A move hands over the handle without a clone and leaves the source empty.
  EXPECT_EQ(copy.getNativeHandle(), nullptr);
  EXPECT_TRUE(is_open(moved->data[0]));
}

TEST_F(HandleTest, MemoryCopyStaysValidAfterTheOriginalDies) {
  hidl_memory copy;
  int original_fd = -1;
  {
    hidl_handle owned;
    owned.setTo(make_memfd_handle(), /*shouldOwn=*/true);
    // Noted now because owned is empty once it has been moved into the memory below.
    original_fd = owned->data[0];
    hidl_memory original("ashmem", std::move(owned), 4096);
    copy = original;
    ASSERT_TRUE(copy.valid());
    EXPECT_TRUE(same_file_other_fd(original.handle()->data[0], copy.handle()->data[0]));
  }
  EXPECT_FALSE(is_open(original_fd));
  EXPECT_EQ(copy.name(), "ashmem");
  EXPECT_EQ(copy.size(), 4096u);
  ASSERT_TRUE(copy.valid());
  struct stat status {};
  ASSERT_EQ(fstat(copy.handle()->data[0], &status), 0);
  // The size comes from the file behind the descriptor, which shows that the clone reaches the
  // original memfd.
  EXPECT_EQ(status.st_size, 4096);
}

TEST_F(HandleTest, MemoryOverBorrowedHandleCopiesIntoAnOwnedOne) {
  native_handle_t* native = make_memfd_handle();
  hidl_memory copy;
  {
    hidl_memory borrowed("ashmem", native, 4096);
    copy = borrowed;
  }
  // The borrowing memory did not close the handle, so that falls to the test; copy must live on
  // through its own clone.
  native_handle_close(native);
  native_handle_delete(native);
  ASSERT_TRUE(copy.valid());
  EXPECT_TRUE(is_open(copy.handle()->data[0]));

  hidl_memory moved(std::move(copy));
  EXPECT_FALSE(copy.valid());
  EXPECT_TRUE(moved.valid());
  copy = moved;  // assigning over an emptied memory, then over a live one
  // The clone held from the line before has to be closed here, or TearDown counts one descriptor
  // too many.
  copy = moved;
  EXPECT_TRUE(same_file_other_fd(copy.handle()->data[0], moved.handle()->data[0]));
}

// Death tests fork: the child inherits the descriptors and changes its own
// limit only.
TEST(HandleDeathTest, CopyWhoseCloneFailsAborts) {
  // In this style the child runs the test again from its start up to the death statement, so it
  // makes its own handle.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  native_handle_t* native = make_memfd_handle();
  hidl_handle owner;
  owner.setTo(native, /*shouldOwn=*/true);
  EXPECT_DEATH(
      {
        // Out of descriptors: the clone's dup() fails with EMFILE.
        const rlimit none{};  // soft and hard limit 0
        setrlimit(RLIMIT_NOFILE, &none);
        hidl_handle copy(owner);
      },
      "Failed to clone native_handle in hidl_handle");
  // Borrows the handle that owner holds, which needs no new descriptor; only the copy below has to
  // clone. Declared after owner, it is destroyed first.
  hidl_memory region("ashmem", owner.getNativeHandle(), 4096);
  EXPECT_DEATH(
      {
        const rlimit none{};  // soft and hard limit 0
        setrlimit(RLIMIT_NOFILE, &none);
        hidl_memory copy = region;
      },
      "Failed to clone native_handle in hidl_handle");
}

}  // namespace
