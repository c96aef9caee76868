#include <hidl/Status.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

using ::android::DEAD_OBJECT;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

Return<int32_t> answer(int32_t value) { return value; }
Return<int32_t> broken() { return Status::fromStatusT(DEAD_OBJECT); }
Return<int32_t> failed_transaction() {
  return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED);
}

// A device's Return cannot be copied, so a result is never checked twice or
// dropped unnoticed through a copy.
static_assert(!std::is_copy_constructible<Return<int>>::value, "Return<T> is move-only");
static_assert(!std::is_copy_assignable<Return<int>>::value, "Return<T> is move-only");
static_assert(!std::is_copy_constructible<Return<void>>::value, "Return<void> is move-only");
static_assert(std::is_nothrow_move_constructible<Return<int>>::value, "Return<T> moves");
static_assert(std::is_nothrow_move_assignable<Return<void>>::value, "Return<void> moves");

TEST(HidlReturn, SuccessfulCallYieldsItsValue) {
  Return<int32_t> ret = answer(-1);
  EXPECT_TRUE(ret.isOk());
  EXPECT_FALSE(ret.isDeadObject());
  EXPECT_EQ(static_cast<int32_t>(ret), -1);
  EXPECT_EQ(ret.withDefault(7), -1);
  EXPECT_TRUE(Void().isOk());
}

TEST(HidlReturn, FailedTransportFallsBackToTheDefault) {
  Return<int32_t> ret = broken();
  EXPECT_FALSE(ret.isOk());
  EXPECT_TRUE(ret.isDeadObject());
  EXPECT_EQ(ret.withDefault(7), 7);
  EXPECT_NE(ret.description().find("EX_TRANSACTION_FAILED"), std::string::npos);

  Return<void> failed_void = Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "no allocator");
  EXPECT_FALSE(failed_void.isOk());
  EXPECT_FALSE(failed_void.isDeadObject());
  EXPECT_NE(failed_void.description().find("no allocator"), std::string::npos);
}

TEST(HidlReturnDeathTest, ReadingTheValueOfAFailedCallAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        int32_t value = broken();
        (void)value;
      },
      "Attempted to retrieve value from failed HIDL call: Status\\(EX_TRANSACTION_FAILED\\)");
}

TEST(HidlReturnDeathTest, AnUncheckedFailedReturnAbortsWhenDestroyed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ Return<int32_t> ignored = failed_transaction(); },
               "Failed HIDL return status not checked: Status\\(EX_TRANSACTION_FAILED\\)");
  EXPECT_DEATH({ Return<void> ignored = Status::fromStatusT(DEAD_OBJECT); },
               "Failed HIDL return status not checked");
  EXPECT_DEATH(
      {
        Return<int32_t> first = failed_transaction();
        Return<int32_t> second = answer(1);
        first = std::move(second);  // the unchecked failure is overwritten
      },
      "Failed HIDL return status not checked");
  EXPECT_DEATH(
      {
        Return<int32_t> first = failed_transaction();
        Return<int32_t> moved = std::move(first);  // the new owner answers for it
        (void)moved.description();                 // a description is no check
      },
      "Failed HIDL return status not checked");
}

TEST(HidlReturn, CheckingDisarmsAFailedReturn) {
  const std::pair<const char*, std::function<void(Return<int32_t>&)>> checks[] = {
      {"isOk", [](Return<int32_t>& r) { EXPECT_FALSE(r.isOk()); }},
      {"isDeadObject", [](Return<int32_t>& r) { EXPECT_FALSE(r.isDeadObject()); }},
      {"withDefault", [](Return<int32_t>& r) { EXPECT_EQ(r.withDefault(5), 5); }},
      {"moved on, the new owner checked",
       [](Return<int32_t>& r) {
         Return<int32_t> owner = std::move(r);
         EXPECT_FALSE(owner.isOk());
       }},
  };
  for (const auto& check : checks) {
    Return<int32_t> ret = failed_transaction();
    check.second(ret);
    SUCCEED() << check.first;  // reaching the next line means no abort
  }
  Return<int32_t> good = answer(3);  // a good one never aborts, read or not
  Return<void> good_void = Void();
}

}  // namespace
