/*
 * Checks that property_get_int32 turns a stored text into a 32-bit number, and gives the caller's
 * default for a null key, an unset or empty property, or a text it does not accept.
 */
#include <cutils/properties.h>

#include <android-base/properties.h>

#include <gtest/gtest.h>

#include <cstdint>

using android::base::SetProperty;

// property_get_int32 reads what libbase's store holds, as the tests and
// pasrctl --prop set it.
TEST(Properties, Int32ValueOrDefault) {
  SetProperty("ro.vendor.pasr.min_free", "");
  EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), 200);
  EXPECT_EQ(property_get_int32("never.set.anywhere", -7), -7);
  EXPECT_EQ(property_get_int32(nullptr, 3), 3);
  // Both ends of the 32-bit range are accepted and one step past either gives 200. A leading blank
  // is allowed but a trailing one is not, and prefixes choose the base: "0x10" is 16, "010" is 8.
  const std::pair<const char*, int32_t> cases[] = {
      {"512", 512},         {"-1", -1},          {"0", 0},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", 200},  {"-2147483649", 200}, {"99999999999999999999", 200},
      {"12abc", 200},       {"abc", 200},        {"", 200},
      {" 7", 7},            {"7 ", 200},         {"0x10", 16},
      {"010", 8},           {"-", 200},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(SetProperty("ro.vendor.pasr.min_free", text));
    EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), expected) << "'" << text << "'";
  }
  SetProperty("ro.vendor.pasr.min_free", "");
  EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), 200);
}
