#include <cutils/properties.h>
#include <host/properties.h>

#include <gtest/gtest.h>

TEST(Properties, Int32ValueOrDefault) {
  pasr_host::properties_clear();
  EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), 200);
  const std::pair<const char*, int32_t> cases[] = {
      {"512", 512},         {"-1", -1},          {"0", 0},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", 200},  {"12abc", 200},      {"abc", 200},
      {"", 200},            {" 7", 7},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_EQ(property_set("ro.vendor.pasr.min_free", text), 0);
    EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), expected) << "'" << text << "'";
  }
  pasr_host::properties_clear();
  EXPECT_EQ(property_get_int32("ro.vendor.pasr.min_free", 200), 200);
}

TEST(Properties, AssignmentForm) {
  pasr_host::properties_clear();
  EXPECT_TRUE(pasr_host::property_set_assignment("a.b=-5"));
  EXPECT_EQ(property_get_int32("a.b", 0), -5);
  EXPECT_TRUE(pasr_host::property_set_assignment("a.c="));
  EXPECT_EQ(property_get_int32("a.c", 9), 9);
  EXPECT_FALSE(pasr_host::property_set_assignment("novalue"));
  EXPECT_FALSE(pasr_host::property_set_assignment("=3"));
  EXPECT_EQ(property_set("", "1"), -1);
  pasr_host::properties_clear();
}
