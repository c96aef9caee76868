#include <android/log.h>
#include <host/log_capture.h>

#include <gtest/gtest.h>

using pasr_host::LogCapture;
using pasr_host::LogRecord;

TEST(Log, CaptureKeepsTrailingBlanksAndDropsTrailingNewlines) {
  LogCapture capture;
  __android_log_print(ANDROID_LOG_DEBUG, "pasr-manager", "Memblocks per segments: %hu ", 4);
  __android_log_print(ANDROID_LOG_ERROR, "pasr-manager", "Signal_Handler: %d\n\n", 14);
  __android_log_print(ANDROID_LOG_INFO, "other", "%s", "");
  EXPECT_EQ(capture.take(), (std::vector<LogRecord>{
                                {ANDROID_LOG_DEBUG, "pasr-manager", "Memblocks per segments: 4 "},
                                {ANDROID_LOG_ERROR, "pasr-manager", "Signal_Handler: 14"},
                                {ANDROID_LOG_INFO, "other", ""},
                            }));
  EXPECT_TRUE(capture.take().empty());
}

TEST(Log, StderrLineCarriesPriorityLetterAndTag) {
  const std::pair<int, const char*> cases[] = {
      {ANDROID_LOG_VERBOSE, "V"}, {ANDROID_LOG_DEBUG, "D"}, {ANDROID_LOG_INFO, "I"},
      {ANDROID_LOG_WARN, "W"},    {ANDROID_LOG_ERROR, "E"}, {ANDROID_LOG_FATAL, "F"},
  };
  for (const auto& [priority, letter] : cases) {
    testing::internal::CaptureStderr();
    __android_log_print(priority, "pasr-manager", "Exiting... \n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(letter) + " pasr-manager: Exiting... \n");
  }
}

TEST(Log, CaptureWithEchoStillPrints) {
  LogCapture capture(/*echo=*/true);
  testing::internal::CaptureStderr();
  __android_log_print(ANDROID_LOG_DEBUG, "t", "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "D t: x\n");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"x"});
}
