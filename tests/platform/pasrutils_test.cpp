/*
 * Checks the helpers that read, reread and write small kernel-style files, and the number parser,
 * against files, FIFOs and devices. Most tests work in a temporary directory of their own with the
 * sysroot at its default, so that absolute paths mean what they say. The reread tests pass one
 * record through several calls, because the descriptor it carries is what has to survive a
 * rewrite, a missing file or a new sysroot. The FIFO tests depend on the order in which the ends
 * are opened and on signals reaching a given thread.
 */
#include <pasrutils.h>
#include <sysroot/sysroot.h>

#include "tests/platform/fifo_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory and removes it afterwards. The aliases below are the same
// class under other names, so the suites share this set-up and differ only in how they are
// reported.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pasrutils-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    sysroot_set(nullptr);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Creates or truncates the file. The temporary stream is closed at the end of its statement, so
  // the text is on disk before the path is returned.
  std::string put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::trunc) << text;
    return dir_ + "/" + name;
  }
  std::string dir_;
};

using SysfsRead = ScratchDir;
using RereadFile = ScratchDir;
using SysfsWrite = ScratchDir;

}  // namespace

TEST_F(SysfsRead, TextIsNulTerminatedWithinTheBuffer) {
  const std::string path = put("long", std::string(100, 'x'));
  char buf[40];
  memset(buf, 'z', sizeof(buf));
  // Of the 100 bytes, 39 fit beside the terminator in a 40-byte buffer. The 'z' filling makes a
  // missing terminator visible.
  EXPECT_EQ(sysfs_read(path.c_str(), buf, sizeof(buf)), 39);
  EXPECT_EQ(strlen(buf), 39u);

  const std::string shortp = put("short", "online\n");
  char small[40] = {0};
  EXPECT_EQ(sysfs_read(shortp.c_str(), small, sizeof(small)), 7);
  EXPECT_STREQ(small, "online\n");
}

TEST_F(SysfsRead, FailuresAreNegative) {
  char buf[40] = {0};
  EXPECT_LT(sysfs_read((dir_ + "/missing").c_str(), buf, sizeof(buf)), 0);
  EXPECT_LT(sysfs_read(dir_.c_str(), buf, sizeof(buf)), 0);  // a directory reads EISDIR
}

TEST_F(RereadFile, SeesNewContentAndALongerFileWholeThroughOneDescriptor) {
  const std::string path = put("meminfo", "MemTotal: 1 kB\n");
  // A descriptor of -1 means that nothing is open yet; the first successful read stores one in the
  // record.
  reread_data record = {path.c_str(), -1};
  char* text = reread_file(&record);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "MemTotal: 1 kB\n");
  const int fd = record.fd;
  ASSERT_GE(fd, 0);

  // Rewrite in place (same inode), longer than the first buffer.
  std::string longer;
  for (int i = 0; i < 2000; ++i) longer += "line " + std::to_string(i) + "\n";
  std::ofstream(path, std::ios::in | std::ios::out) << longer;
  text = reread_file(&record);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), longer);
  EXPECT_EQ(record.fd, fd);

  text[0] = 'X';  // the buffer is the caller's to cut up
  // Opening with in and out does not truncate, so only the first five bytes change and the tail of
  // the longer text stays. That is why just five bytes are compared.
  std::ofstream(path, std::ios::in | std::ios::out) << "short";
  text = reread_file(&record);
  EXPECT_EQ(std::string(text, 5), "short");
  EXPECT_EQ(record.fd, fd);
}

TEST_F(RereadFile, MissingFileGivesNullAndRecoversLater) {
  const std::string path = dir_ + "/late";
  reread_data record = {path.c_str(), -1};
  EXPECT_EQ(reread_file(&record), nullptr);
  put("late", "now\n");
  char* text = reread_file(&record);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "now\n");
}

TEST_F(RereadFile, ReopensWhenTheSysrootChanges) {
  fs::create_directories(dir_ + "/a/proc");
  fs::create_directories(dir_ + "/b/proc");
  std::ofstream(dir_ + "/a/proc/meminfo") << "from a\n";
  std::ofstream(dir_ + "/b/proc/meminfo") << "from b\n";
  reread_data record = {"/proc/meminfo", -1};
  ASSERT_EQ(sysroot_set((dir_ + "/a").c_str()), 0);
  EXPECT_STREQ(reread_file(&record), "from a\n");
  // The record still holds a working descriptor for the file under a, so without a reopen the next
  // read would give "from a" again.
  ASSERT_EQ(sysroot_set((dir_ + "/b").c_str()), 0);
  EXPECT_STREQ(reread_file(&record), "from b\n");
  sysroot_set(nullptr);
  close(record.fd);
}

namespace {
std::atomic<int> g_signals{0};
void count_signal(int) { g_signals++; }
}  // namespace

TEST_F(SysfsWrite, WritesOnceWithTheGivenLength) {
  const std::string path = put("state", "");
  // The length 8 is the seven letters of "offline" and its terminating NUL, and the file must hold
  // that NUL too.
  EXPECT_EQ(sysfs_write(path.c_str(), "offline", 8), 8);
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, std::string("offline\0", 8));
  EXPECT_LT(sysfs_write((dir_ + "/missing/state").c_str(), "online", 7), 0);
}

TEST_F(SysfsWrite, AnInterruptedWriteIsNotRetried) {
  // A FIFO whose pipe is full blocks the writer until a signal arrives.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end comes first, since a non-blocking open for writing fails with ENXIO while a
  // FIFO has no reader. Nothing is ever read from it, so the pipe stays full.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  char chunk[4096] = {0};
  // A 4096-byte write to a pipe is all or nothing, so EAGAIN here can leave some room. The single
  // bytes that follow use it up, and the 8-byte write under test cannot fit.
  while (write(filler, chunk, sizeof(chunk)) > 0 || errno != EAGAIN) {
  }
  while (write(filler, chunk, 1) > 0) {
  }

  struct sigaction action = {};
  action.sa_handler = count_signal;  // no SA_RESTART: the write must come back
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  // 1 stands for "not returned yet": neither a full write of 8 bytes nor a negative error gives
  // it.
  std::atomic<int> result{1};
  std::atomic<bool> started{false};
  pthread_t writer_thread = 0;
  std::thread writer([&] {
    writer_thread = pthread_self();
    // Set after writer_thread, so once the main thread sees the flag it can use the handle.
    started = true;
    result = sysfs_write(fifo.c_str(), "offline", 8);
  });
  while (!started) std::this_thread::yield();
  // The flag is raised before sysfs_write is called, so the pause gives the thread time to block
  // in the write.
  usleep(100 * 1000);
  EXPECT_EQ(result.load(), 1) << "the write should still be blocked";
  pthread_kill(writer_thread, SIGUSR1);
  writer.join();
  // Had the write been retried, it would have blocked again on the full pipe and the join above
  // would not return.
  EXPECT_EQ(result.load(), -EINTR);
  EXPECT_EQ(g_signals.load(), 1);
  sigaction(SIGUSR1, &previous, nullptr);
  close(filler);
  close(reader);
}

// The first run of digits counts and what follows it is ignored: "(0, 2991, 7902)" gives 0. A text
// without digits gives 0 as well, and a number too large for 64 bits stops at UINT64_MAX.
TEST(ParseNum, FirstDecimalNumberOfTheText) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"memory123", 123},
      {"MemTotal:        7864320 kB", 7864320},
      {"      nr_free_pages 1234", 1234},
      {"        protection: (0, 2991, 7902)", 0},
      {"no digits", 0},
      {"", 0},
      {"x99999999999999999999999", UINT64_MAX},
      {"Active(file):   42 kB", 42},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_num_from_string(text), expected) << "'" << text << "'";
  }
}

TEST_F(SysfsRead, AFifoInPlaceOfAKernelFileFailsAtOnce) {
  const std::string fifo = dir_ + "/state";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pasr_test::FifoWriter writer(fifo, "online\n" + std::string(40, ' '));
  char buf[40] = {0};
  EXPECT_EQ(sysfs_read(fifo.c_str(), buf, sizeof(buf)), -ESPIPE);

  reread_data record = {fifo.c_str(), -1};
  EXPECT_EQ(reread_file(&record), nullptr);
  EXPECT_EQ(record.fd, -1);
}

TEST_F(RereadFile, OnlyARegularFileWithATextUnderFourMebibytes) {
  // Reading /dev/zero would never reach an end and /dev/null ends at once. Both are refused, and
  // no descriptor is left in the record.
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    reread_data record = {device, -1};
    EXPECT_EQ(reread_file(&record), nullptr) << device;
    EXPECT_EQ(record.fd, -1) << device;
  }
  const size_t cap = size_t{4} << 20;
  // 4194302 bytes are accepted; the two appended below make 4194304, which is refused. The record
  // stays usable, and the shortened file is read again.
  const std::string path = put("meminfo", std::string(cap - 2, 'x'));
  reread_data record = {path.c_str(), -1};
  const char* text = reread_file(&record);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strlen(text), cap - 2);
  std::ofstream(path, std::ios::app) << "xx";  // now 4 MiB: no kernel file is that long
  EXPECT_EQ(reread_file(&record), nullptr);
  std::ofstream(path, std::ios::trunc) << "MemTotal: 1 kB\n";
  EXPECT_STREQ(reread_file(&record), "MemTotal: 1 kB\n");
  close(record.fd);
}
