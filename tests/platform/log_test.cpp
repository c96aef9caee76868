/*
 * Sends lines through __android_log_print and checks them at both ends: as records taken from a
 * LogCapture and as text on stderr. A capture holds the lines logged while it lives until take()
 * empties it, and with echo on it prints them as well. The last test lets a SIGALRM handler log on
 * top of a thread that is already logging, then balances the captured lines against two counters,
 * so a lost line shows as well as a deadlock.
 */
#include <android/log.h>
#include <host/log_capture.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

using pasr_host::LogCapture;
using pasr_host::LogRecord;

TEST(Log, CaptureKeepsTrailingBlanksAndDropsTrailingNewlines) {
  LogCapture capture;
  __android_log_print(ANDROID_LOG_DEBUG, "pasr-manager", "Memblocks per segments: %hu ", static_cast<unsigned short>(4));
  __android_log_print(ANDROID_LOG_ERROR, "pasr-manager", "Signal_Handler: %d\n\n", 14);
  // A message that formats to nothing still makes a record, with an empty text.
  __android_log_print(ANDROID_LOG_INFO, "other", "%s", "");
  EXPECT_EQ(capture.take(), (std::vector<LogRecord>{
                                {ANDROID_LOG_DEBUG, "pasr-manager", "Memblocks per segments: 4 "},
                                {ANDROID_LOG_ERROR, "pasr-manager", "Signal_Handler: 14"},
                                {ANDROID_LOG_INFO, "other", ""},
                            }));
  // The first take() emptied the capture, so a second one finds nothing.
  EXPECT_TRUE(capture.take().empty());
}

TEST(Log, StderrLineCarriesPriorityLetterAndTag) {
  const std::pair<int, const char*> cases[] = {
      {ANDROID_LOG_VERBOSE, "V"}, {ANDROID_LOG_DEBUG, "D"}, {ANDROID_LOG_INFO, "I"},
      {ANDROID_LOG_WARN, "W"},    {ANDROID_LOG_ERROR, "E"}, {ANDROID_LOG_FATAL, "F"},
  };
  for (const auto& [priority, letter] : cases) {
    // GetCapturedStderr ends a capture, so each case starts its own. The message brings its own
    // newline and the printed line still ends in just one.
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

// The system's calls reach liblog itself, which hands them to the host's
// logger.
TEST(Log, LinesGoThroughLiblog) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&__android_log_print), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("/android/liblog.so"), std::string::npos)
      << info.dli_fname;
}

namespace {

// Counts finished handler runs. The writer's loop uses it to go on until alarms have landed, and
// the final tally uses it as the expected number of handler lines.
std::atomic<int> g_handled{0};

void logging_handler(int) {
  // SIGALRM is 14 on Linux, which gives the text "Signal_Handler: 14" that the tally looks for.
  __android_log_print(ANDROID_LOG_DEBUG, "pasr-manager", "Signal_Handler: %d\n", SIGALRM);
  g_handled.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// SIGALRM's handler logs, and the alarm may land while its thread is inside
// a log call (in liblog or in the logger): neither may wait for the other.
TEST(Log, SignalHandlerThatLogsNeverDeadlocksALoggingThread) {
  // At most 6000 lines and 2000 alarms: the capture keeps 8192 lines.
  constexpr int kLines = 4000, kMaxLines = 6000, kMaxAlarms = 2000;
  LogCapture capture;
  struct sigaction action {};
  action.sa_handler = logging_handler;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  g_handled = 0;

  std::atomic<bool> logging{true};
  // A thread's join has no timeout, so the writer reports its end through a promise that can be
  // waited on for a limited time.
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  int written = 0;
  std::thread writer([&] {
    // Goes on past kLines until some alarms have landed, however fast it is.
    while (written < kLines || (g_handled.load() < 50 && written < kMaxLines)) {
      __android_log_print(ANDROID_LOG_INFO, "pasr-manager", "line %d", written++);
    }
    logging = false;
    finished.set_value();
  });
  int sent = 0;
  while (logging && sent < kMaxAlarms) {
    // The signal is aimed at the writer, so the handler interrupts that thread's own log call. The
    // thread is not joined before this loop ends, which keeps its handle valid.
    pthread_kill(writer.native_handle(), SIGALRM);
    ++sent;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    fprintf(stderr, "the logging thread deadlocked\n");
    _exit(1);  // the stuck thread holds a lock that teardown would wait on
  }
  // After the join the plain int written can be read and no handler run is left. Only then is the
  // old disposition restored, as SIGALRM's default action would end the process.
  writer.join();
  sigaction(SIGALRM, &previous, nullptr);

  size_t lines = 0, handler_lines = 0;
  for (const LogRecord& record : capture.take()) {
    ++lines;
    if (record.message == "Signal_Handler: 14") ++handler_lines;
  }
  EXPECT_GT(g_handled.load(), 0);
  // Alarms sent while one is already pending merge into it, so the lines are compared with the
  // runs counted, not with sent.
  EXPECT_EQ(handler_lines, static_cast<size_t>(g_handled.load()));
  EXPECT_EQ(lines, static_cast<size_t>(written) + handler_lines);
}
