#include "state/name_tables.h"

#include <gtest/gtest.h>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

TEST(NameTables, BoundedLookupsAnswerUnknown) {
  EXPECT_STREQ(impl::source_name(0), "PSI Service");
  EXPECT_STREQ(impl::source_name(3), "PASR HAL");
  EXPECT_STREQ(impl::priority_name(0), "None");
  EXPECT_STREQ(impl::priority_name(3), "Low-active");
  for (uint32_t past : {4u, 5u, 0x80000000u, 0xffffffffu}) {
    EXPECT_STREQ(impl::source_name(past), "Unknown") << past;
    EXPECT_STREQ(impl::priority_name(past), "Unknown") << past;
  }
}

TEST(NameTables, ExitTextIsThePriorityMinusOne) {
  EXPECT_STREQ(impl::entered_state_name(1), "Low");
  EXPECT_STREQ(impl::entered_state_name(2), "Critical");
  EXPECT_STREQ(impl::entered_state_name(3), "Low-active");
  for (uint32_t priority : {0u, 4u, 0xffffffffu}) {
    EXPECT_STREQ(impl::entered_state_name(priority), "Unknown") << priority;
  }
}
