// What the fuzz targets found, and hostile texts the statistics readers must
// handle, kept as plain cases so every build checks them (the fuzz targets
// run only in the fuzz build). A reproducer belongs here as the smallest
// tree or sequence that shows the fault.

#include "kernel/statistics.h"
#include "service/startup.h"
#include "state/logging.h"
#include "tests/fixtures/tree_test.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

namespace {

using HostileMeminfo = TreeTest;
using HostileZoneinfo = TreeTest;

// The reader starts with a 4096-byte buffer and doubles it while a read fills it.
constexpr size_t kFirstBuffer = 4096;

}  // namespace

// One line with no newline, padded so that the key and the number sit at,
// across and past each size the buffer passes through; a lost last byte
// would read 765432 instead.
TEST_F(HostileMeminfo, KeyAtTheEndOfALongTextWithoutNewlines) {
  const std::string tail = "MemTotal: 7654321";
  for (const size_t length : {kFirstBuffer - 2, kFirstBuffer - 1, kFirstBuffer, kFirstBuffer + 5,
                              2 * kFirstBuffer - 1, 2 * kFirstBuffer, 5 * kFirstBuffer + 3}) {
    tree.file("/proc/meminfo", std::string(length - tail.size(), 'x') + tail);
    impl::meminfo info = {};
    ASSERT_EQ(impl::get_meminfo(&info), 0) << length;
    EXPECT_EQ(info.mem_total, 7654321u) << length;
  }
}

// The reader keeps its descriptor and its grown buffer: after a long text, a
// short one in the same file must not show the long one's tail. The long text
// has no newline, so no NUL that the reader cut into it hides a stale tail.
TEST_F(HostileMeminfo, ShorterRewriteShowsNoStaleTail) {
  tree.file("/proc/meminfo", std::string(3 * kFirstBuffer, 'x') + " MemFree: 9 kB");
  impl::meminfo info = {};
  ASSERT_EQ(impl::get_meminfo(&info), 0);
  ASSERT_EQ(info.mem_free, 9u);

  tree.file("/proc/meminfo", "MemTotal: 1 kB\n");
  info = {};
  ASSERT_EQ(impl::get_meminfo(&info), 0);
  EXPECT_EQ(info.mem_total, 1u);
  EXPECT_EQ(info.mem_free, 0u);
}

// Zone headers and nothing else: the line dropped after the first zone line
// may be the last one, or not exist at all.
TEST_F(HostileZoneinfo, OnlyHeadersStoreNothing) {
  const char* const texts[] = {
      "Node 0, zone   Normal",
      "Node 0, zone  Movable\n",
      "Node 0, zone   Normal\nNode 0, zone  Movable\n",
      "Node 0, zone   Normal\nNode 0, zone  Movable\nNode 0, zone   Normal\nNode 0, zone   Device",
      "Node 0, zone   Normal\n\n\n\n",
  };
  for (const char* text : texts) {
    tree.file("/proc/zoneinfo", text);
    impl::zone zones = {};
    ASSERT_EQ(impl::get_zoneinfo(&zones), 0) << text;
    const impl::zone nothing = {};
    EXPECT_EQ(memcmp(&zones, &nothing, sizeof(zones)), 0) << text;
  }
}

namespace {

// Runs body in a child process, so that a deadlock fails the test instead of
// hanging it: true when the child exits with 0 within the limit.
bool exits_cleanly_within(std::chrono::seconds limit, void (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Logs and drains a capture for a while, with the system's SIGALRM handler
// (which logs) called every 50 microseconds.
void log_under_a_fast_alarm() {
  signal(SIGALRM, impl::signal_handler);
  pasr_host::LogCapture capture(false);
  struct itimerval every = {{0, 50}, {0, 50}};
  setitimer(ITIMER_REAL, &every, nullptr);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  for (int i = 0; std::chrono::steady_clock::now() < stop; ++i) {
    ALOGD("line %d", i);
    if (i % 256 == 0) capture.take();
  }
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace

// Found by fuzz_startup: libFuzzer's SIGALRM watchdog arrived while the thread
// was logging, and the start-up's handler, which logs, waited for the log lock
// that its own thread held. A process-wide alarm (the write alarm's fallback)
// can land the same way in any thread of the service.
TEST(SignalDuringLogging, AHandlerThatLogsNeverWaitsForItsOwnThread) {
  EXPECT_TRUE(exits_cleanly_within(std::chrono::seconds(20), log_under_a_fast_alarm));
}
