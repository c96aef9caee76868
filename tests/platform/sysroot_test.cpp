/*
 * Builds a small /sys and /proc tree in a temporary directory, makes it the sysroot, and checks
 * that absolute paths are then looked up below it. The root is state of the whole process, so each
 * test sets it after the tree exists and returns it to the default before the tree goes. Failed
 * calls are checked through errno, which must be read before another call can change it.
 */
#include <sysroot/sysroot.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class Sysroot : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sysroot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/sys/devices/system/memory/memory7");
    fs::create_directories(root_ + "/proc");
    std::ofstream(root_ + "/sys/devices/system/memory/memory7/state") << "online\n";
    std::ofstream(root_ + "/proc/meminfo") << "MemTotal: 1 kB\n";
    ASSERT_EQ(sysroot_set(root_.c_str()), 0);
  }
  void TearDown() override {
    sysroot_set(nullptr);
    fs::remove_all(root_);
  }
  std::string root_;
};

// Takes over the descriptor and closes it. If the open failed, the read fails too and the result
// is empty, so the caller's comparison reports it.
std::string read_fd(int fd) {
  char buf[64] = {0};
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

TEST_F(Sysroot, ResolvesFilesDirectoriesAndExistenceTests) {
  EXPECT_EQ(read_fd(sysroot_open("/sys/devices/system/memory/memory7/state", O_RDONLY)), "online\n");
  EXPECT_EQ(read_fd(sysroot_open("/proc/meminfo", O_RDONLY)), "MemTotal: 1 kB\n");

  DIR* dir = sysroot_opendir("/sys/devices/system/memory");
  ASSERT_NE(dir, nullptr);
  bool found = false;
  while (dirent* entry = readdir(dir)) found |= std::string(entry->d_name) == "memory7";
  closedir(dir);
  EXPECT_TRUE(found);

  EXPECT_EQ(sysroot_access("/sys/devices/system/memory/memory7/state", F_OK), 0);
  EXPECT_EQ(sysroot_access("/sys/kernel/mem-offline", F_OK), -1);
  EXPECT_EQ(errno, ENOENT);
  // Resolving only forms the path: this file is not in the tree.
  EXPECT_EQ(sysroot_resolve("/proc/zoneinfo"), root_ + "/proc/zoneinfo");
  EXPECT_EQ(sysroot_get(), root_);
}

TEST_F(Sysroot, ErrorsAreThoseOfTheUnderlyingCall) {
  EXPECT_EQ(sysroot_opendir("/sys/kernel/mem-offline"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(sysroot_opendir("/proc/meminfo"), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_LT(sysroot_open("/proc/zoneinfo", O_RDONLY), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Sysroot, SettingARootThatIsNoDirectoryKeepsTheOldOne) {
  const unsigned generation = sysroot_generation();
  EXPECT_EQ(sysroot_set((root_ + "/proc/meminfo").c_str()), -1);
  EXPECT_EQ(sysroot_get(), root_);
  // A refused root leaves the generation alone, so code that compares generations sees no change.
  EXPECT_EQ(sysroot_generation(), generation);
}

TEST_F(Sysroot, TheDefaultRootIsTheMachinesOwn) {
  ASSERT_EQ(sysroot_set(nullptr), 0);
  EXPECT_EQ(sysroot_get(), "/");
  // The default root adds nothing in front, not even a second slash.
  EXPECT_EQ(sysroot_resolve("/proc/meminfo"), "/proc/meminfo");
  EXPECT_EQ(sysroot_access("/proc/meminfo", R_OK), 0);
  ASSERT_EQ(sysroot_set("/"), 0);
  EXPECT_EQ(sysroot_get(), "/");
}
