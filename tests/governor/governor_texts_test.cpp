// The governor over a plain fixture tree (no service, no kernel): what it
// makes of files that are not the kernel's, and of texts it cannot use.

#include "governor/event_loop.h"
#include "governor/kernel_figures.h"
#include "governor/pressure_trigger.h"

#include "tests/fixtures/sysroot_tree.h"

#include <android-base/properties.h>
#include <host/binder_service_manager.h>
#include <host/log_capture.h>
#include <host/service_registry.h>
#include <sysroot/sysroot.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <sstream>
#include <thread>

using namespace pasr_test;

namespace {

// Calm figures with both lines present: the starting text, which a test may replace and put back.
const char kPressure[] =
    "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
    "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";

// Returns an empty string both for an empty file and for one that cannot be opened.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PlainTree : public testing::Test {
 protected:
  // The property must be set before start(), which loads the settings. The registries are emptied
  // so that nothing an earlier test registered is found.
  void SetUp() override {
    pasr_host::reset_service_registry();
    pasr_host::reset_binder_service_manager();
    lay_out_phone(tree_);
    overwrite("/proc/pressure/memory", kPressure);
    overwrite("/proc/meminfo", meminfo_text(MeminfoValues{}));
    tree_.install();
    android::base::SetProperty("ro.vendor.pasr.governor.check_interval_ms", "10");
    ASSERT_EQ(pipe(stop_), 0);
  }

  // Only a test that called start() has a valid future. The byte on the pipe asks the governor to
  // stop, and the wait comes before the sysroot is unset and the pipe closed, because its thread
  // uses both.
  void TearDown() override {
    if (governor_.valid()) {
      EXPECT_EQ(write(stop_[1], "x", 1), 1);
      EXPECT_EQ(governor_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    android::base::SetProperty("ro.vendor.pasr.governor.check_interval_ms", "");
    sysroot_set(nullptr);
    close(stop_[0]);
    close(stop_[1]);
  }

  // In place and at one size, so that the governor's kept descriptor reads
  // the new text whole (the blank lines after it mean nothing).
  void overwrite(const std::string& path, std::string text) {
    // This pads a short text but would cut a long one, so a text must fit in 2048 bytes.
    text.resize(2048, '\n');
    const std::string file = tree_.root() + path;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // There is no O_TRUNC: an existing file keeps its inode and its old bytes until the pwrite
    // replaces them, so no look finds it empty in between.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  void start() {
    // A deferred call would not run until someone waited for its result, and await() would time
    // out; std::launch::async forces a thread of its own.
    governor_ = std::async(std::launch::async, [this] {
      return pasr_governor::run_governor(pasr_governor::load_settings(), "default", stop_[0]);
    });
  }

  int count(const std::string& line) const {
    int n = 0;
    for (const pasr_host::LogRecord& r : log_.records()) n += r.tag == "pasr-governor" && r.message == line;
    return n;
  }
  // `times` is a total since the capture began, not a number of new lines. A missed deadline
  // records a fatal failure but leaves only this helper, so the calling test runs on.
  void await(const std::string& line, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count(line) < times) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no line \"" << line << "\"";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  pasr_host::LogCapture log_;
  SysrootTree tree_;
  // The destructor of a future from std::async waits for its thread. Declared after log_ and
  // tree_, it is destroyed before them, so the thread cannot outlive either.
  std::future<int> governor_;
  int stop_[2] = {-1, -1};
};

// A trigger written there would overwrite the figures read from it later.
TEST_F(PlainTree, NoTriggerIsWrittenIntoAFileThatIsNotTheKernels) {
  const std::string path = tree_.root() + "/proc/pressure/memory";
  // The regular file has to come first, since the other two cases unlink it and put something else
  // at the same path.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a regular file", [] {}},
      {"a FIFO", [&] { unlink(path.c_str()), mkfifo(path.c_str(), 0644); }},
      {"/dev/zero", [&] { unlink(path.c_str()), symlink("/dev/zero", path.c_str()); }},
  };
  for (const auto& c : cases) {
    c.make();
    // Only the regular file is read: opening a FIFO would block for want of a writer, and
    // /dev/zero has no end.
    const std::string before = c.what == std::string("a regular file") ? read_all(path) : "";
    pasr_governor::PressureTrigger trigger(50000, 1000000);
    EXPECT_FALSE(trigger.registered()) << c.what;
    EXPECT_EQ(trigger.why(), "not the kernel's file") << c.what;
    if (!before.empty()) {
      EXPECT_EQ(read_all(path), before);
    }
  }
}

TEST_F(PlainTree, AFigureThatCannotBeFoundIsNamedOnceAndSoIsItsReturn) {
  const char kNoAvg10[] = "Cannot find some avg10 in /proc/pressure/memory: nothing goes offline without it";
  const char kAvg10Back[] = "/proc/pressure/memory gives some avg10 again";
  const char kNoAvailable[] = "Cannot find MemAvailable in /proc/meminfo: nothing goes offline without it";
  const char kAvailableBack[] = "/proc/meminfo gives MemAvailable again";
  std::string no_available = meminfo_text(MeminfoValues{});
  // Cuts from the label up to and including its newline (the + 1), so the whole line goes and no
  // blank one is left.
  no_available.erase(no_available.find("MemAvailable:"), no_available.find('\n', no_available.find("MemAvailable:")) -
                                                              no_available.find("MemAvailable:") + 1);
  // The figure goes missing in three ways: its line is absent, its value has eight whole digits,
  // or its field is absent. All three must give the same log line.
  const struct {
    const char* file;
    std::string text;
    const char* missing;
    const char* back;
  } cases[] = {
      {"/proc/pressure/memory", "full avg10=1.00 avg60=0.00 avg300=0.00 total=10\n", kNoAvg10, kAvg10Back},
      {"/proc/pressure/memory", "some avg10=12345678.00 avg60=0.00 avg300=0.00 total=10\n", kNoAvg10, kAvg10Back},
      {"/proc/pressure/memory", "some avg60=0.00 avg300=0.00 total=10\n", kNoAvg10, kAvg10Back},
      {"/proc/meminfo", no_available, kNoAvailable, kAvailableBack},
  };
  start();
  // The fixture file takes no trigger, so the governor falls back to the 10 ms timer from SetUp.
  // Waiting for this line puts the first change of a file after that point.
  await("PSI triggers not available on /proc/pressure/memory (not the kernel's file): reading its some avg10 "
        "every 10 ms");
  std::map<std::string, int> times;  // each line, once for each case that gives it
  for (const auto& c : cases) {
    // The three pressure cases share one line, so n is 1, 2 and 3 for them, and 1 for the meminfo
    // case.
    const int n = ++times[c.missing];
    const std::string good = read_all(tree_.root() + c.file);
    overwrite(c.file, c.text);
    await(c.missing, n);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten looks more
    // The count must not have grown: the line marks the loss of the figure, not each look without
    // it.
    EXPECT_EQ(count(c.missing), n) << c.text;
    overwrite(c.file, good);
    // The next case may start only once the return is logged; otherwise two losses in a row could
    // pass as one.
    await(c.back, n);
  }
}

TEST_F(PlainTree, AnUnreadableFileIsNamedWithItsErrno) {
  // A directory can be opened for reading but not read, so the failure comes from read() and not
  // from open().
  tree_.remove("/proc/meminfo").dir("/proc/meminfo");
  start();
  await("Cannot read /proc/meminfo: Is a directory (EISDIR)");
  // The directory has to go first, because overwrite() could not open it for writing. The file
  // made in its place has a new inode, so reading it takes a fresh open.
  tree_.remove("/proc/meminfo");
  overwrite("/proc/meminfo", meminfo_text(MeminfoValues{}));
  await("/proc/meminfo can be read again");
  EXPECT_EQ(count("Cannot read /proc/meminfo: Is a directory (EISDIR)"), 1);
}

}  // namespace
