#include <hidl/Status.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ::android::DEAD_OBJECT;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

Return<int32_t> answer(int32_t value) { return value; }
Return<int32_t> broken() { return Status::fromStatusT(DEAD_OBJECT); }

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
      "not checked");
}

}  // namespace
