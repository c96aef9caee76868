/*
 * Checks the reference counting of sp and RefBase on which HIDL objects rely: when the count
 * changes, and that the last release deletes the object once. The test types report their
 * destruction into counters or ints owned by the test, which can still be read after the object is
 * gone. The cases go from plain copies through virtual bases, conversions, self-assignment and
 * comparison to copies made by several threads at once.
 */
#include <utils/RefBase.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

using ::android::RefBase;
using ::android::sp;

// Must outlive the objects that point to it, since their destructors write to it; the tests
// declare it first, so it is destroyed last.
struct Counters {
  int first_refs = 0;
  int destroyed = 0;
};

struct Base : virtual public RefBase {
  explicit Base(Counters* counters) : counters_(counters) {}
  ~Base() override { ++counters_->destroyed; }
  // RefBase calls this when the first strong reference is taken, not on later ones, so a count of
  // 1 is expected however many copies follow.
  void onFirstRef() override { ++counters_->first_refs; }
  Counters* counters_;
};

struct Derived : public Base {
  using Base::Base;
};

// Two interfaces over one object, as HIDL interfaces share RefBase.
struct Left : virtual public RefBase {};
// Without virtual inheritance on both sides, Both would hold two RefBase parts with a count each,
// and releasing one side could delete an object the other still uses.
struct Right : virtual public RefBase {};
struct Both : public Left, public Right {
  explicit Both(int* destroyed) : destroyed_(destroyed) {}
  ~Both() override { ++*destroyed_; }
  int* destroyed_;
};

TEST(RefCounting, LastReleaseDeletesOnce) {
  Counters counters;
  sp<Base> a = new Base(&counters);
  sp<Base> b = a;
  EXPECT_EQ(a->getStrongCount(), 2);
  a.clear();
  EXPECT_EQ(counters.destroyed, 0);
  EXPECT_EQ(b->getStrongCount(), 1);
  b = nullptr;
  EXPECT_EQ(counters.destroyed, 1);
  EXPECT_EQ(counters.first_refs, 1);
}

TEST(RefCounting, VirtualBaseGivesOneCountAcrossInterfaces) {
  int destroyed = 0;
  sp<Both> both = sp<Both>(new Both(&destroyed));
  sp<Left> left = both;
  sp<Right> right = both;
  both.clear();
  EXPECT_EQ(left->getStrongCount(), 2);
  EXPECT_EQ(static_cast<const RefBase*>(left.get()), static_cast<const RefBase*>(right.get()));
  left.clear();
  EXPECT_EQ(destroyed, 0);
  right.clear();  // deletes through Right: must reach ~Both
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounting, ConvertingCopiesCountAndMovesHandOver) {
  Counters counters;
  sp<Derived> derived = sp<Derived>(new Derived(&counters));
  sp<Base> copy = derived;
  EXPECT_EQ(derived->getStrongCount(), 2);

  sp<Base> moved = std::move(derived);
  EXPECT_EQ(derived, nullptr);
  // The move hands over derived's reference without changing the count: copy and moved hold the
  // two.
  EXPECT_EQ(moved->getStrongCount(), 2);

  sp<Base> assigned;
  assigned = sp<Derived>(new Derived(&counters));  // converting move-assignment
  EXPECT_EQ(assigned->getStrongCount(), 1);
  assigned = copy;  // drops the second object
  EXPECT_EQ(counters.destroyed, 1);
  EXPECT_EQ(assigned, moved);
  // The references are copy, moved and assigned, all on the first object.
  EXPECT_EQ(copy->getStrongCount(), 3);
}

TEST(RefCounting, SelfAssignmentKeepsTheObject) {
  Counters counters;
  sp<Base> a = sp<Base>(new Base(&counters));
  sp<Base>& alias = a;
  // If the old reference were released before the new one was taken, the count would go from 1 to
  // 0 and delete the object in the middle of the assignment.
  a = alias;
  a = alias.get();
  // Not a = std::move(alias): libutils' sp drops its object on a self-move.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getStrongCount(), 1);
  EXPECT_EQ(counters.destroyed, 0);
}

TEST(RefCounting, ComparesByObject) {
  Counters counters;
  sp<Derived> derived = sp<Derived>(new Derived(&counters));
  sp<Base> base = derived;
  sp<Base> other = sp<Base>(new Base(&counters));
  sp<Base> none;

  EXPECT_TRUE(base == derived);
  EXPECT_TRUE(base == derived.get());
  EXPECT_TRUE(base != other);
  EXPECT_TRUE(none == nullptr);
  EXPECT_TRUE(nullptr != base);
  EXPECT_FALSE(none);
  EXPECT_TRUE(static_cast<bool>(base));
  // For two different objects exactly one of the two orders holds, whichever address is lower.
  EXPECT_NE(base < other, other < base);
}

TEST(RefCounting, ConcurrentCopiesDeleteExactlyOnce) {
  Counters counters;
  sp<Base> shared = sp<Base>(new Base(&counters));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The capture copies shared in this thread, so the closure has its own reference before shared
    // is cleared below.
    threads.emplace_back([copy = shared] {
      for (int i = 0; i < 10000; ++i) {
        sp<Base> local = copy;
        sp<Base> moved = std::move(local);
      }
    });
  }
  shared.clear();
  // The last reference may be dropped in a worker, and the counter is a plain int, so it is read
  // only after the joins.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counters.destroyed, 1);
}

}  // namespace
