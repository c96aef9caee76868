// Descriptions pasr-simfs refuses: the message names the field, the exit
// status says why, and nothing is mounted.

#include "sim/launcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace pasr_test {
namespace {

// status stays at -1 when the pipe or the spawn fails, and is set to -1 when a signal ends the
// child. An exit status lies in 0 to 255, so -1 cannot pass for one the tests expect.
struct SimfsRun {
  int status = -1;
  std::string err;
};

// Runs pasr-simfs with the arguments, its standard error captured.
SimfsRun run_simfs(const std::vector<std::string>& args) {
  std::vector<std::string> words = {pasr_sim::default_simfs_path()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings held by words, so words must keep its size and outlive the spawn.
  // A later push_back could move the strings and leave the pointers dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  // Both ends close on exec, while the copy that dup2 makes on descriptor 2 does not carry the
  // flag. The child thus keeps one write end, its standard error, and no stray descriptor of this
  // pipe.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the loop below: read reports end of file once no write
  // end is open, so holding this one would make the loop wait for ever.
  close(pipe_fds[1]);
  SimfsRun run;
  char buffer[512];
  // The pipe is drained before waitpid. In the other order a child that writes more than the pipe
  // holds would block on its write while the parent waits for its exit. When the spawn failed, no
  // write end is left and the first read returns 0.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;) run.err.append(buffer, n);
  close(pipe_fds[0]);
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Each test gets a fresh directory under /tmp with an empty mnt inside as the mount point.
// run_with adds the description and starts the program; mounted then tells whether something was
// left on mnt.
class SimDescription : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pasr-sim-description.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mountpoint_ = dir_ + "/mnt";
    ASSERT_EQ(mkdir(mountpoint_.c_str(), 0755), 0);
  }
  // rmdir takes empty directories, so the contents go before the directory itself. The results are
  // ignored because some tests write no device.json, and unlink then fails with nothing to do.
  void TearDown() override {
    unlink(description_path().c_str());
    rmdir(mountpoint_.c_str());
    rmdir(dir_.c_str());
  }
  std::string description_path() const { return dir_ + "/device.json"; }
  SimfsRun run_with(const std::string& json) {
    // The temporary stream closes at the end of this statement, which flushes the text before the
    // child opens the file. Opening also truncates, so a short case leaves nothing of a longer one
    // before it.
    std::ofstream(description_path()) << json;
    return run_simfs({description_path(), mountpoint_});
  }
  // The root of a mounted file system has another st_dev than the directory around it. A failed
  // stat counts as mounted, so a test that expects no mount cannot pass because the check itself
  // broke.
  bool mounted() const {
    struct stat mount_st, dir_st;
    return stat(mountpoint_.c_str(), &mount_st) != 0 || stat(dir_.c_str(), &dir_st) != 0 ||
           mount_st.st_dev != dir_st.st_dev;
  }

  std::string dir_;
  std::string mountpoint_;
};

// A valid device with one member replaced or added by the case.
std::string device_with(const std::string& top, const std::string& blocks) {
  // top goes in just before the blocks member, so it is either empty or ends with a comma:
  // "colour": "blue", gives a device with block_size_bytes, colour and blocks. blocks is the
  // inside of the array and may be empty.
  return "{\"block_size_bytes\": \"128M\", " + top + "\"blocks\": [" + blocks + "]}";
}

constexpr char kGoodBlock[] = R"({"index": 0, "zone": "Normal"})";

TEST_F(SimDescription, BadDescriptionsAreRefusedNamingTheField) {
  // Several cases sit one step past a limit. The first text has 21 bytes, so the error is at byte
  // 22. 100M plus 29M is 129M in a 128M block. Index 0 with count 4 covers blocks 0 to 3, so index
  // 3 is a repeat. 65000 plus 537 is 65537 blocks. Block 1 of 2^63 bytes ends at exactly 2^64,
  // which already counts as past the end. In the range of two blocks from 8388607 the message
  // names the last one, 8388608.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"block_size_bytes\": ", "not valid JSON (at byte 22)"},
      {"[]", "expected an object"},
      {R"({"blocks": [{"index": 0, "zone": "Normal"}]})", "block_size_bytes: missing"},
      {R"({"block_size_bytes": "100M", "blocks": []})",
       "block_size_bytes: must be a power of two of at least 1M"},
      {R"({"block_size_bytes": 524288, "blocks": []})",
       "block_size_bytes: must be a power of two of at least 1M"},
      {R"({"block_size_bytes": -1, "blocks": []})",
       "block_size_bytes: expected a byte count (a number, or a text like \"128M\")"},
      {device_with(R"("mem_offline": {"offline_granule": "192M"}, )", kGoodBlock),
       "mem_offline.offline_granule: must be a multiple of block_size_bytes (128M)"},
      {device_with(R"("mem_offline": {}, )", kGoodBlock), "mem_offline.offline_granule: missing"},
      {device_with(R"("mem_offline": {"offline_granule": "512M", "differing_seg_sizes": 2}, )", kGoodBlock),
       "mem_offline.differing_seg_sizes: expected 0 or 1"},
      {device_with(R"("mem_offline": {"offline_granule": "512M", "seg_info": [{"memblk_start": 0}]}, )",
                   kGoodBlock),
       "mem_offline.seg_info[0].num_memblks: missing"},
      {device_with("", ""), "blocks: a device has at least one block"},
      {device_with("", R"({"index": 0, "zone": "Normal"}, {"index": 1, "zone": "Normal"},
                          {"index": 2, "zone": "Movable"}, {"index": 3, "zone": "Foo"})"),
       "blocks[3].zone: unknown zone \"Foo\""},
      {device_with("", R"({"index": 0, "zone": "Device"})"), "blocks[0].zone: unknown zone \"Device\""},
      {device_with("", R"({"index": 0})"), "blocks[0].zone: missing"},
      {device_with("", R"({"zone": "Normal"})"), "blocks[0].index: missing"},
      {device_with("", R"({"index": -3, "zone": "Normal"})"),
       "blocks[0].index: expected a non-negative whole number"},
      {device_with("", R"({"index": "3", "zone": "Normal"})"),
       "blocks[0].index: expected a non-negative whole number"},
      {device_with("", R"({"index": 0, "count": 4, "zone": "Normal"}, {"index": 3, "zone": "Normal"})"),
       "blocks[1].index: block 3 is given twice"},
      {device_with("", R"({"index": 0, "zone": "Normal", "alocated": "1M"})"),
       "blocks[0].alocated: unknown field"},
      {device_with("", R"({"index": 0, "zone": "Normal", "allocated": true})"),
       "blocks[0].allocated: expected a byte count (a number, or a text like \"128M\")"},
      {device_with("", R"({"index": 0, "zone": "Normal", "allocated": 1000})"),
       "blocks[0].allocated: must be a multiple of the 4096-byte page"},
      {device_with("", R"({"index": 0, "zone": "Normal", "allocated": "100M", "reserved": "29M"})"),
       "blocks[0].allocated: allocated and reserved bytes exceed the 128M block"},
      {device_with("", R"({"index": 0, "zone": "Normal", "allocated": "8M", "file": "9M"})"),
       "blocks[0].allocated: smaller than its file, slab_reclaimable, kernel_misc_reclaimable and "
       "unmovable bytes together"},
      {device_with("", R"({"index": 0, "zone": "Movable", "allocated": "8M", "unmovable": "4M"})"),
       "blocks[0].unmovable: a Movable block holds only movable memory"},
      {device_with("", R"({"index": 0, "state": "offline", "zone": "Normal"})"),
       "blocks[0].zone: an offline block is in no zone"},
      {device_with("", R"({"index": 0, "state": "offline", "allocated": "4M"})"),
       "blocks[0].allocated: an offline block holds no memory"},
      {device_with("", R"({"index": 0, "state": "gone"})"), "blocks[0].state: expected \"online\" or \"offline\""},
      {device_with("", R"({"index": 0, "zone": "Normal", "faults": {"explode": true}})"),
       "blocks[0].faults.explode: unknown fault kind"},
      {device_with("", R"({"index": 0, "zone": "Normal", "faults": {"refuse_write": 1}})"),
       "blocks[0].faults.refuse_write: expected true or false"},
      {device_with("", R"({"index": 0, "zone": "Normal", "faults": {"allocated_delay_ms": 70000}})"),
       "blocks[0].faults.allocated_delay_ms: at most 60000 ms"},
      {device_with(R"("online_policy": "eager", )", kGoodBlock),
       "online_policy: expected \"default\" or \"movable_node\", not \"eager\""},
      {device_with(R"("kernel": "4.19", )", kGoodBlock),
       "kernel: expected a kernel line of 5.10 or later, like \"6.12\", not \"4.19\""},
      {device_with(R"("kernel": "6.1-rc1", )", kGoodBlock),
       "kernel: expected a kernel line of 5.10 or later, like \"6.12\", not \"6.1-rc1\""},
      {device_with(R"("memory_hotplug": {"online_policy": "online"}, )", kGoodBlock),
       "memory_hotplug.online_policy: expected \"contig-zones\" or \"auto-movable\", not \"online\""},
      {device_with(R"("memory_hotplug": {"ratio": 5}, )", kGoodBlock), "memory_hotplug.ratio: unknown field"},
      {device_with(R"("faults": {"meminfo_unreadable": true, "swap": true}, )", kGoodBlock),
       "faults.swap: unknown field"},
      {device_with(R"("cma": {"total": "4M", "free": "8M"}, )", kGoodBlock), "cma.free: exceeds cma.total"},
      {device_with(R"("colour": "blue", )", kGoodBlock), "colour: unknown field"},
      // Numbers past a double's range, members given twice.
      {R"({"block_size_bytes": 1e400, "blocks": []})", "block_size_bytes: number out of range"},
      {device_with("", R"({"index": 0, "zone": "Normal"}, {"index": -1e999, "zone": "Normal"})"),
       "blocks[1].index: number out of range"},
      {R"({"block_size_bytes": "128M", "blocks": [], "block_size_bytes": "256M"})",
       "block_size_bytes: given twice"},
      {device_with("", R"({"index": 0, "zone": "Normal", "zone": "Movable"})"), "blocks[0].zone: given twice"},
      {device_with(R"("mem_offline": {"offline_granule": "512M", "seg_info": [
                       {"memblk_start": 0, "num_memblks": 1}, [], {"memblk_start": 1, "memblk_start": 2}]}, )",
                   kGoodBlock),
       "mem_offline.seg_info[2].memblk_start: given twice"},
      // Too many blocks, refused before they are made; blocks past 2^64 bytes.
      {device_with("", R"({"index": 0, "count": 16777215, "zone": "Normal"})"), "blocks[0]: more than 65536 blocks"},
      {device_with("", R"({"index": 0, "count": 65000, "zone": "Normal"}, {"index": 65000, "count": 537, "zone": "Normal"})"),
       "blocks[1]: more than 65536 blocks"},
      {R"({"block_size_bytes": 9223372036854775808, "blocks": [{"index": 1, "zone": "Normal"}]})",
       "blocks[0].index: block 1 of 8796093022208M ends past the 64-bit address space"},
      {R"({"block_size_bytes": "2048G", "blocks": [{"index": 8388607, "count": 2, "zone": "Normal"}]})",
       "blocks[0].index: block 8388608 of 2097152M ends past the 64-bit address space"},
      // What was given is shown escaped, and cut when long.
      {device_with("", R"({"index": 0, "zone": "\u001b[31mRed"})"), "blocks[0].zone: unknown zone \"\\x1b[31mRed\""},
      {device_with(R"("col\u0000our": 1, )", kGoodBlock), "col\\x00our: unknown field"},
      {device_with("\"" + std::string(1000, 'k') + "\": 1, ", kGoodBlock),
       std::string(64, 'k') + "... (1000 bytes): unknown field"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    const SimfsRun run = run_with(json);
    // Status 2 stands for a refused description; the tests below expect 1 for bad usage and 3 for
    // a failed mount.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pasr-simfs: " + description_path() + ": " + message + "\n");
    EXPECT_FALSE(mounted());
  }
}

TEST_F(SimDescription, UnreadableFileAndBadUsage) {
  // The name holds a raw escape byte. The message must show it as the four characters \x1b, so a
  // terminal does not act on it.
  const SimfsRun missing = run_simfs({dir_ + "/absent\x1b[2J.json", mountpoint_});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "pasr-simfs: " + dir_ + "/absent\\x1b[2J.json: cannot read: No such file or directory (ENOENT)\n");

  const SimfsRun directory = run_simfs({dir_, mountpoint_});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.err, "pasr-simfs: " + dir_ + ": cannot read: Is a directory (EISDIR)\n");

  // One argument is too few. No step of this test has written device.json, so status 1 rather than
  // 2 shows that the arguments are checked before the description is read.
  const SimfsRun usage = run_simfs({description_path()});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err,
            "usage: pasr-simfs DEVICE.json MOUNTPOINT [--owner-fd=N] [--cleanup-dir=DIR] [fuse options]\n");
  EXPECT_FALSE(mounted());
}

// A mount point that does not exist: the description is read and accepted
// first, then only the mount fails.
TEST_F(SimDescription, EdgesThatAreAccepted) {
  // These sit just inside the limits that the refusals above cross. One block of 2^63 bytes at
  // index 0 ends at 2^63. Blocks 8388605 and 8388606 of 2^41 bytes end one block short of 2^64.
  // 65000 plus 536 is exactly 65536 blocks.
  const std::string cases[] = {
      R"({"block_size_bytes": 9223372036854775808, "blocks": [{"index": 0, "zone": "Normal"}]})",
      R"({"block_size_bytes": "2048G", "blocks": [{"index": 8388605, "count": 2, "zone": "Normal"}]})",
      device_with("", R"({"index": 0, "count": 65000, "zone": "Normal"}, {"index": 65000, "count": 536, "zone": "Normal"})"),
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    std::ofstream(description_path()) << json;
    const SimfsRun run = run_simfs({description_path(), dir_ + "/nowhere"});
    EXPECT_EQ(run.status, 3) << run.err;
    // A refusal quotes the description's path followed by a colon, so the absence of .json: shows
    // that the failure came from somewhere else.
    EXPECT_EQ(run.err.find(".json:"), std::string::npos) << run.err;
  }
}

TEST_F(SimDescription, ShippedDescriptionsAreValid) {
  for (const char* name : {"default", "differing", "faults"}) {
    SCOPED_TRACE(name);
    // A mount point that does not exist: the description is read and
    // accepted first, then only the mount fails.
    const SimfsRun run = run_simfs({std::string(PASR_SIM_DEVICES_DIR) + "/" + name + ".json", dir_ + "/nowhere"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.find(".json:"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pasr_test
