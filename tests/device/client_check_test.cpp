// pasr-client check: each kernel prerequisite met or not, with the file
// that tells; on the simulated device under both of its online policies.

#include "prerequisites.h"

#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"
#include "tests/platform/fifo_writer.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {
// "uid:gid" of the files this test makes.
std::string ids() { return std::to_string(getuid()) + ":" + std::to_string(getgid()); }
}  // namespace

// Runs the built client against a mounted simulator, once per policy. In both cases the policy
// line is a note, so it stays out of the count of seven prerequisites and leaves the exit status
// at 0.
TEST(ClientCheck, OnlinePolicyOfTheSimulatedDevice) {
  struct Case {
    std::string policy;
    int exit_status;
    std::string policy_line;
    std::string summary;
  };
  // The constant of the same name and text further down is not yet declared here, so this test
  // carries its own copy. A change to the wording has to reach both.
  const std::string kMend =
      "; the service writes online_movable for a block whose valid_zones lists Movable but not first";
  // Both simulated policies leave online_policy reading "contig-zones"; they differ only in
  // whether /proc/cmdline has movable_node, and so only in the policy line.
  const Case cases[] = {
      {"default", 0,
       "note   online policy: /sys/module/memory_hotplug/parameters/online_policy reads \"contig-zones\"" + kMend,
       "check = 7 of 7 prerequisites met"},
      {"movable_node", 0,
       "note   online policy: /sys/module/memory_hotplug/parameters/online_policy reads \"contig-zones\" and "
       "/proc/cmdline has movable_node" +
           kMend,
       "check = 7 of 7 prerequisites met"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    SimMount sim;
    PASR_START_SIM(sim, DeviceJson::phone().online_policy(c.policy));
    const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", sim.root(), "check"});
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so a line added, dropped or moved fails the test. The figures
    // hang together: memory32 to memory63 are 32 of the 62 blocks, a granule of 512 MB is 4 blocks
    // of 128 MB, and 32 / 4 gives the 8 equal segments.
    EXPECT_EQ(split_lines(r.out),
              (Lines{
                  "met    hotplug files: /sys/devices/system/memory: 62 blocks of 128 MB (block_size_bytes), each "
                  "with its state",
                  "met    Movable blocks: memory32 to memory63, 32 blocks "
                  "(/sys/devices/system/memory/memoryN/valid_zones)",
                  "met    removable: /sys/devices/system/memory/memoryN/removable reads 1 for every Movable block",
                  "met    memory-offline driver: /sys/kernel/mem-offline/offline_granule reads 512 MB, "
                  "/sys/kernel/mem-offline/memory32/allocated_bytes exists",
                  "met    memory-offline files readable by system: every file under /sys/kernel/mem-offline is "
                  "readable by uid 1000",
                  "met    granule a multiple of the block size: offline_granule 512 MB is 4 blocks of 128 MB",
                  "met    segments inside the Movable range: 8 equal segments inside memory32 to memory63",
                  c.policy_line,
                  c.summary,
              }));
  }
}

// Calls check_prerequisites in this process instead of running the tool, so the verdict and its
// detail can be compared without the layout of the printed line. Each case takes the intact
// fixture phone and changes what one prerequisite depends on.
TEST(ClientCheck, NamesTheFileOfAnUnmetPrerequisite) {
  struct Case {
    std::string what;
    std::function<void(SysrootTree&)> change;
    std::string prerequisite;
    std::string detail;
  };
  // The details rest on the layout of the fixture phone: Movable blocks memory4 to memory15 in
  // segments of 4, so equal segment 1 starts at 4 + 1 * 4 = memory8 and holds memory9. A pair
  // given to seg_info is a first block and a number of blocks: {12, 8} would reach memory19, past
  // memory15. A granule of 192 MB is 1.5 blocks of 128 MB.
  const Case cases[] = {
      {"a state that is neither word", [](SysrootTree& t) { t.state(5, "bogus\n"); }, "hotplug files",
       "/sys/devices/system/memory/memory5/state reads \"bogus\", not online or offline"},
      {"no hotplug directory", [](SysrootTree& t) { t.remove("/sys/devices/system/memory"); }, "hotplug files",
       "/sys/devices/system/memory cannot be opened: No such file or directory (ENOENT)"},
      {"only Normal blocks", [](SysrootTree& t) { t.remove("/sys/devices/system/memory").blocks(0, 4, "Normal"); },
       "Movable blocks", "no block's /sys/devices/system/memory/memoryN/valid_zones names Movable"},
      {"a Movable block not removable", [](SysrootTree& t) { t.removable(6, "0\n"); }, "removable",
       "/sys/devices/system/memory/memory6/removable reads \"0\", not 1"},
      {"no memory-offline driver", [](SysrootTree& t) { t.remove("/sys/kernel/mem-offline"); },
       "memory-offline driver", "/sys/kernel/mem-offline: missing"},
      {"no allocated bytes in either layout",
       [](SysrootTree& t) { t.remove("/sys/kernel/mem-offline/memory4/allocated_bytes"); }, "memory-offline driver",
       "neither /sys/kernel/mem-offline/memory4/allocated_bytes nor "
       "/sys/devices/system/memory/memory4/allocated_bytes exists"},
      {"a driver file only root may read",
       [](SysrootTree& t) {
         // Leaves nothing but the owner's read bit. The expected detail takes the owner from
         // ids(), since it depends on who runs the test.
         chmod((t.root() + "/sys/kernel/mem-offline/memory6/allocated_bytes").c_str(), 0400);
       },
       "memory-offline files readable by system",
       "/sys/kernel/mem-offline/memory6/allocated_bytes is mode 0400, owner " + ids() +
           ": the service (uid 1000) cannot read it"},
      {"a driver file of group system without group read",
       [](SysrootTree& t) {
         // Mode 0604 lets others read but not the group. With the group set to 1000 the group's
         // bits decide for the service, so the read bit for others must not count as access.
         const std::string granule = t.root() + "/sys/kernel/mem-offline/offline_granule";
         // Giving the file to group 1000 takes root or membership of that group. A failed
         // ASSERT_EQ leaves only this lambda, not the test, so the chmod is skipped and the case
         // still runs on with the failure recorded.
         ASSERT_EQ(chown(granule.c_str(), getuid(), 1000), 0);
         chmod(granule.c_str(), 0604);
       },
       "memory-offline files readable by system",
       "/sys/kernel/mem-offline/offline_granule is mode 0604, owner " + std::to_string(getuid()) +
           ":1000: the service (uid 1000) cannot read it"},
      {"a segment's file only root may read, three levels down",
       [](SysrootTree& t) {
         // With the differing flag set the segments come from seg_info, which adds a directory per
         // segment. The file made unreadable lies inside one of them, so a check that looked only
         // at the upper levels of the driver's directory would miss it.
         t.differing_flag("1\n").seg_info({{4, 4}, {8, 4}, {12, 4}});
         chmod((t.root() + "/sys/kernel/mem-offline/seg_info/segment1/num_memblks").c_str(), 0400);
       },
       "memory-offline files readable by system",
       "/sys/kernel/mem-offline/seg_info/segment1/num_memblks is mode 0400, owner " + ids() +
           ": the service (uid 1000) cannot read it"},
      {"differing sizes without a segment count",
       [](SysrootTree& t) { t.differing_flag("1\n").dir("/sys/kernel/mem-offline/seg_info"); },
       "segments inside the Movable range",
       "/sys/kernel/mem-offline/num_segment cannot be read: No such file or directory (ENOENT), not a segment "
       "count"},
      {"a granule of one and a half blocks", [](SysrootTree& t) { t.granule(192_MiB); },
       "granule a multiple of the block size", "offline_granule 192 MB is not a multiple of block_size_bytes 128 MB"},
      {"a listed segment past the range",
       [](SysrootTree& t) { t.differing_flag("1\n").seg_info({{4, 4}, {12, 8}}); },
       "segments inside the Movable range",
       "/sys/kernel/mem-offline/seg_info/segment1 (memory12, 8 blocks) is not inside the Movable range memory4 to "
       "memory15"},
      {"an equal segment over a Normal block",
       [](SysrootTree& t) { t.remove("/sys/devices/system/memory/memory9").blocks(9, 1, "Normal"); },
       "segments inside the Movable range",
       "segment 1 (memory8, 4 blocks) holds memory9, which /sys/devices/system/memory/memory9/valid_zones reads "
       "\"Normal\" without Movable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check runs inside the test process, so what an earlier case left there is cleared before
    // the next tree is installed.
    reset_process_state();
    SysrootTree tree;
    lay_out_phone(tree);
    // The change goes in after the full layout, because it removes or overwrites files that the
    // layout made.
    c.change(tree);
    tree.install();
    // Without this flag a prerequisite that was renamed or no longer reported would match nothing
    // in the loop, and the case would pass without comparing anything.
    bool found = false;
    for (const pasr_client::Prerequisite& p : pasr_client::check_prerequisites()) {
      // Other prerequisites are passed over, since one change can upset several: with the hotplug
      // directory gone there are no valid_zones to read either.
      if (p.name != c.prerequisite) continue;
      found = true;
      EXPECT_FALSE(p.met);
      EXPECT_EQ(p.detail, c.detail);
    }
    EXPECT_TRUE(found) << c.prerequisite;
  }
  // Leaves no state of the last case's tree to the tests that follow in this process.
  reset_process_state();
}

// Whether the service's user and group (1000) may read a driver file, from
// its owner, group and mode bits alone: the owner's bits decide for the
// owner, then the group's for the group, else the others'.
TEST(ClientCheck, ReadableBySystemAsItsOwnerGroupOrOther) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to uid 1000 needs root";
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool readable;
  };
  // The first class that matches decides, even where a later one would allow the read. 1000:1000
  // with 0044 is refused on the owner's empty bits although the group may read, and 0:1000 with
  // 0404 is refused on the group's although others may. In the case of 0:0 with 0440 the service
  // is neither owner nor group, so only the missing bit for others counts. Root can open a file of
  // any of these modes, so a check that merely tried to open it would call them all readable.
  const Case cases[] = {
      {1000, 0, 0400, true},   {1000, 0, 0044, false}, {1000, 1000, 0044, false}, {0, 1000, 0040, true},
      {0, 1000, 0404, false},  {0, 0, 0004, true},     {0, 0, 0440, false},       {2000, 2000, 0444, true},
  };
  const char kFile[] = "/sys/kernel/mem-offline/offline_granule";
  for (const Case& c : cases) {
    // Four octal digits with a leading zero, as the detail prints the mode; they and the
    // terminating null fit in the buffer. The same text serves the trace and the expected detail.
    char mode[8];
    snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(c.mode));
    SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid) + " " + mode);
    reset_process_state();
    SysrootTree tree;
    lay_out_phone(tree);
    const std::string at = tree.root() + kFile;
    ASSERT_EQ(chown(at.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(at.c_str(), c.mode), 0);
    tree.install();
    for (const pasr_client::Prerequisite& p : pasr_client::check_prerequisites()) {
      if (p.name != "memory-offline files readable by system") continue;
      EXPECT_EQ(p.met, c.readable);
      EXPECT_EQ(p.detail, c.readable ? std::string("every file under /sys/kernel/mem-offline is readable by uid 1000")
                                     : std::string(kFile) + " is mode " + mode + ", owner " + std::to_string(c.uid) +
                                           ":" + std::to_string(c.gid) + ": the service (uid 1000) cannot read it");
    }
  }
  reset_process_state();
}

namespace {

// Serves both as the path inside a fixture tree and as the text expected in the output, which
// names files without the sysroot in front.
const char kPolicy[] = "/sys/module/memory_hotplug/parameters/online_policy";
// Closes the policy line where it is a note. The met and unmet lines expected under auto-movable
// do not carry it.
const char kMend[] = "; the service writes online_movable for a block whose valid_zones lists Movable but not first";

// The line of one prerequisite in the output of check.
std::string line_of(const std::string& out, const std::string& name) {
  // The verdict column, "met", "unmet" or "note" padded with spaces, is seven characters wide, so
  // the name starts at index 7. Taking the colon into the comparison keeps a name from matching a
  // longer one that begins alike. compare throws std::out_of_range on a line of fewer than seven
  // characters, so the output may not hold one.
  for (const std::string& line : split_lines(out)) {
    if (line.compare(7, name.size() + 1, name + ":") == 0) return line;
  }
  // A missing line comes back empty and so differs from any expected line, which makes the
  // caller's comparison fail.
  return "";
}

// Puts a FIFO in the place of a kernel file, its writer on the other end.
struct FifoInPlace {
  FifoInPlace(SysrootTree& tree, const std::string& path, const std::string& text) {
    // mkfifo fails with EEXIST on a path that is taken, so the regular file has to go first.
    tree.remove(path);
    const std::string at = tree.root() + path;
    // Records the failure and goes on: the ASSERT macros of gtest return from the function and
    // cannot be used in a constructor.
    if (mkfifo(at.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << at;
    writer = std::make_unique<FifoWriter>(at, text);
  }
  // Owns the writer, so this object has to outlive the run of the tool that might open the FIFO.
  std::unique_ptr<FifoWriter> writer;
};

}  // namespace

// Kernel files are regular files of a bounded text: a FIFO (whose writer
// would release a blocked open with a valid-looking text), a device node or
// an endless text in the place of one is a file that cannot be read.
TEST(ClientCheck, ReadsOnlyBoundedRegularFiles) {
  // The FIFO is handed out through the second parameter of change, because one held inside the
  // lambda would be gone before the tool runs. The exit status defaults to 1 for an unmet
  // prerequisite; the cases about the policy set 0, since an unreadable policy is still a note.
  struct Case {
    std::string what;
    std::function<void(SysrootTree&, std::unique_ptr<FifoInPlace>&)> change;
    std::string line;
    int exit_status = 1;
  };
  const Case cases[] = {
      {"a FIFO as the online policy",
       [](SysrootTree& t, std::unique_ptr<FifoInPlace>& fifo) {
         // The fixture phone has no policy file. Writing an empty one first makes its directories,
         // which mkfifo would not do.
         t.file(kPolicy, "");
         fifo = std::make_unique<FifoInPlace>(t, kPolicy, "auto-movable\n");
       },
       std::string("note   online policy: ") + kPolicy + " cannot be read: not a regular file" + kMend, 0},
      {"the online policy on /dev/zero",
       [](SysrootTree& t, std::unique_ptr<FifoInPlace>&) {
         // Written and removed again so that the directories stay for the link. Opening the link
         // leads to the device, whose text has no end, so it has to be turned away by its type.
         t.file(kPolicy, "").remove(kPolicy);
         if (symlink("/dev/zero", (t.root() + kPolicy).c_str()) != 0) ADD_FAILURE() << "symlink";
       },
       std::string("note   online policy: ") + kPolicy + " cannot be read: not a regular file" + kMend, 0},
      {"an online policy past the bound of a kernel text",
       [](SysrootTree& t, std::unique_ptr<FifoInPlace>&) {
         t.file(kPolicy, "");
         // Sets the length to 5 << 20 = 5242880 bytes without writing any text, more than the
         // bound of 4194304.
         if (truncate((t.root() + kPolicy).c_str(), 5 << 20) != 0) ADD_FAILURE() << "truncate";
       },
       std::string("note   online policy: ") + kPolicy + " cannot be read: longer than 4194304 bytes" + kMend, 0},
      {"a FIFO as a block's valid zones",
       [](SysrootTree& t, std::unique_ptr<FifoInPlace>& fifo) {
         // The text on offer is what an intact Movable block reads, so a reader that waited on the
         // FIFO would find nothing amiss. memory5 lies between the ends of the range, memory4 and
         // memory15, so the fault shows in the segment that holds it.
         fifo = std::make_unique<FifoInPlace>(t, "/sys/devices/system/memory/memory5/valid_zones", "Movable\n");
       },
       "unmet  segments inside the Movable range: segment 0 (memory4, 4 blocks) holds memory5, which "
       "/sys/devices/system/memory/memory5/valid_zones cannot be read: not a regular file"},
      {"a block's state a directory",
       [](SysrootTree& t, std::unique_ptr<FifoInPlace>&) { t.unreadable(SysrootTree::state_path(7)); },
       "unmet  hotplug files: /sys/devices/system/memory/memory7/state cannot be read: Is a directory (EISDIR), not "
       "online or offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Here the tool runs as its own process with the tree as its sysroot, so the test process has
    // no state to reset between cases.
    SysrootTree tree;
    lay_out_phone(tree);
    tree.file("/proc/cmdline", "console=ttyS0\n");
    // Declared after the tree and so destroyed before it: the writer goes while the FIFO's
    // directory is still there.
    std::unique_ptr<FifoInPlace> fifo;
    c.change(tree, fifo);
    const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", tree.root(), "check"});
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    EXPECT_EQ(r.err, "");
    // Takes the prerequisite's name out of the expected line, from index 7 up to the first colon.
    // For "unmet  hotplug files: ..." the colon is at index 20, which gives the 13 characters of
    // "hotplug files".
    const std::string name = c.line.substr(7, c.line.find(':') - 7);
    EXPECT_EQ(line_of(r.out, name), c.line) << r.out;
  }
}

// What check prints of a file's text or of its own arguments is escaped and
// cut as pasrctl's messages are.
TEST(ClientCheck, QuotesWhatItPrintsFromOutside) {
  struct Case {
    std::string policy;
    std::string shown;
  };
  // The first text holds a null byte, at which a string built from the literal alone would stop,
  // so its length is given: 26 bytes before the null, the null itself and \xff make 28. The second
  // is 1 << 20 = 1048576 bytes, below the bound on a kernel text, so it is read and quoted: 64
  // characters, then the full length.
  const Case cases[] = {
      {std::string("contig-zones\x1b[2J\x1b]0;pwned\x07\0\xff\n", 28),
       "\"contig-zones\\x1b[2J\\x1b]0;pwned\\x07\\x00\\xff\""},
      {std::string(1 << 20, 'x'), "\"" + std::string(64, 'x') + "\"... (1048576 bytes)"},
  };
  for (const Case& c : cases) {
    SysrootTree tree;
    lay_out_phone(tree);
    tree.file("/proc/cmdline", "console=ttyS0\n").file(kPolicy, c.policy);
    const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", tree.root(), "check"});
    // Even a policy that makes no sense is a note and does not fail the check.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(line_of(r.out, "online policy"),
              std::string("note   online policy: ") + kPolicy + " reads " + c.shown + kMend);
  }
}

// A bad option is followed by the usage that --help prints; a sysroot that
// cannot be used is not a usage error.
TEST(ClientCheck, QuotesItsArgumentsInErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    bool usage;
  };
  // Covers a long and a short unknown option, an option without its value, and a value that is
  // well formed but names no directory. The control bytes must come out as escapes, since the
  // message may go to a terminal.
  const Case cases[] = {
      {{"--sysroot", "/nonexistent\x1b[2J", "check"},
       "pasr-client: cannot use '/nonexistent\\x1b[2J' as sysroot: No such file or directory (ENOENT)", false},
      {{"--bogus\x07", "check"}, "pasr-client: unknown option '--bogus\\x07'", true},
      {{"-\x1b", "check"}, "pasr-client: unknown option '-\\x1b'", true},
      {{"--sysroot"}, "pasr-client: option '--sysroot' needs a value", true},
  };
  // The text of --help is the yardstick for the usage in the cases below, so its status and its
  // start are asserted first; an empty help text would otherwise be taken as the expected usage.
  const ToolRun help = run_tool(PASR_CLIENT_PATH, {"--help"});
  ASSERT_EQ(help.exit_status, 0);
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  ASSERT_EQ(help.out.rfind("Usage: pasr-client ", 0), 0u) << help.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const ToolRun r = run_tool(PASR_CLIENT_PATH, c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // Help goes to standard output, but after a bad option the same text follows the message on
    // standard error, and standard output stays empty.
    EXPECT_EQ(r.err, c.first_line + "\n" + (c.usage ? help.out : ""));
  }
}

// A range the listed blocks do not fill is a clear unmet prerequisite, found
// without a record for each segment of the range.
TEST(ClientCheck, AFarMovableBlockIsAnUnmetRange) {
  struct Case {
    uint64_t far;
    std::string movable_line;
  };
  // Both numbers are far beyond memory15. 2000000000 is below the limit 2147483647, the largest
  // signed 32-bit value, so the Movable line is met and counts 12 + 1 = 13 blocks; 4000000000 is
  // above it. The first range would make about 500 million segments of 4 blocks.
  const Case cases[] = {
      {2000000000,
       "met    Movable blocks: memory4 to memory2000000000, 13 blocks (/sys/devices/system/memory/memoryN/valid_zones)"},
      {4000000000,
       "unmet  Movable blocks: memory4000000000 is past memory2147483647, the last block the manager can number "
       "(/sys/devices/system/memory/memoryN/valid_zones)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.far);
    SysrootTree tree;
    lay_out_phone(tree);
    tree.blocks(c.far, 1, "Movable");
    const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", tree.root(), "check"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_of(r.out, "Movable blocks"), c.movable_line);
    // Segments 0 to 2 fill memory4 to memory15, so the first gap is segment 3 at 4 + 3 * 4 =
    // memory16. The answer is the same for both numbers, also where the far block is itself
    // refused.
    EXPECT_EQ(line_of(r.out, "segments inside the Movable range"),
              "unmet  segments inside the Movable range: segment 3 (memory16, 4 blocks) holds memory16, which does "
              "not exist");
  }
}

// The same two kinds of trouble through the mounted simulator, both at once: a fault in one
// prerequisite must not keep the other from being reported. The simulated range starts at memory32
// and is filled up to memory63, so the first gap is segment 8 at 32 + 8 * 4 = memory64.
TEST(ClientCheck, OnTheSimulatedDeviceAFarBlockAndAnEscapedState) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().blocks(16000000, 1, "Movable").fault(40, "state_text", "on\x1b[2Jline\x07"));
  const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", sim.root(), "check"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(line_of(r.out, "hotplug files"),
            "unmet  hotplug files: /sys/devices/system/memory/memory40/state reads \"on\\x1b[2Jline\\x07\", not online "
            "or offline");
  EXPECT_EQ(line_of(r.out, "segments inside the Movable range"),
            "unmet  segments inside the Movable range: segment 8 (memory64, 4 blocks) holds memory64, which does not "
            "exist");
}

namespace {

const char kRatioFile[] = "/sys/module/memory_hotplug/parameters/auto_movable_ratio";

// The lines of /proc/zoneinfo that the ratio is figured from, in pages.
std::string zone_present(uint64_t normal, uint64_t movable) {
  // The DMA and Device zones have no present pages, so the kernel zones add up to the Normal
  // figure alone and the cases can set both sides of the ratio to the page.
  return "Node 0, zone      DMA\n  pages free     0\n        present  0\n"
         "Node 0, zone   Normal\n  pages free     1000\n        present  " +
         std::to_string(normal) + "\n        managed  " + std::to_string(normal) +
         "\nNode 0, zone  Movable\n  pages free     1000\n        present  " + std::to_string(movable) +
         "\n        managed  " + std::to_string(movable) + "\nNode 0, zone   Device\n  pages free     0\n"
         "        present  0\n";
}

}  // namespace

// What each kernel line offers for the zone a block comes back to. The
// service writes online_movable where a plain online would not give Movable,
// so the policy itself is a note; under auto-movable the Movable zone (with
// CMA, and with the range's offline blocks as if back) against
// auto_movable_ratio percent of the kernel zones' present pages (less CMA)
// is a prerequisite, compared in pages as the kernel does. Here the kernel
// zones less CMA are 512 MB (131072 pages), so 301 % allows 394526 pages.
TEST(ClientCheck, OnlinePolicyPerKernel) {
  const std::string kAutoMovable = std::string(kPolicy) + " reads \"auto-movable\"";
  // Both texts say 1541 MB, because 394526 and 394527 pages of 4 KB round down to the same figure.
  // A comparison in whole MB could not tell the two cases apart.
  const std::string kWithin = kAutoMovable + ": the Movable zone with CMA, 1541 MB, is within auto_movable_ratio ";
  const std::string kPast = kAutoMovable + ": the Movable zone with CMA, 1541 MB, is past auto_movable_ratio ";
  // The ratio that follows is the smallest whole percentage that covers the Movable pages: 394527
  // of 131072 is a little over 301 %, so 302, while 394526 is just under it, so 301.
  const std::string kPlain = "; a plain online then puts a block in a kernel zone: boot with ";
  struct Case {
    std::string what;
    std::function<void(SysrootTree&)> change;
    int exit_status;
    std::string line;
    std::string summary;
  };
  // Writes the four inputs of the auto-movable check together. The zones are given in pages but
  // CMA in kB, the unit of /proc/meminfo.
  const auto auto_movable = [](SysrootTree& t, const std::string& ratio, uint64_t normal, uint64_t movable,
                               uint64_t cma_kb) {
    MeminfoValues meminfo;
    meminfo.cma_total = cma_kb;
    t.file(kPolicy, "auto-movable\n")
        .file(kRatioFile, ratio)
        .file("/proc/zoneinfo", zone_present(normal, movable))
        .meminfo(meminfo);
  };
  // "movable_nodes" must not pass for the option movable_node, which has to match as a whole word.
  // In the CMA case 65536 kB are 16384 pages: taken from Normal they leave 131072, and added to
  // Movable they give 394527, one page too many. Leaving out either step would let the case pass
  // as met. A ratio of 0 is a valid percentage that allows no pages.
  const Case cases[] = {
      {"5.10: no online policy", [](SysrootTree&) {}, 0,
       std::string("note   online policy: this kernel has no memory-hotplug online policy (no ") + kPolicy + ")" +
           kMend,
       "check = 7 of 7 prerequisites met"},
      {"the default policy",
       [](SysrootTree& t) { t.file(kPolicy, "contig-zones\n").file("/proc/cmdline", "console=ttyS0 movable_nodes\n"); },
       0, std::string("note   online policy: ") + kPolicy + " reads \"contig-zones\"" + kMend,
       "check = 7 of 7 prerequisites met"},
      {"the default policy with movable_node",
       [](SysrootTree& t) { t.file(kPolicy, "contig-zones\n").file("/proc/cmdline", "movable_node quiet\n"); }, 0,
       std::string("note   online policy: ") + kPolicy + " reads \"contig-zones\" and /proc/cmdline has movable_node" +
           kMend,
       "check = 7 of 7 prerequisites met"},
      {"auto-movable just under the ratio", [&](SysrootTree& t) { auto_movable(t, "301\n", 131072, 394526, 0); }, 0,
       "met    online policy: " + kWithin + "301 % of the kernel zones less CMA, 512 MB",
       "check = 8 of 8 prerequisites met"},
      {"auto-movable just over the ratio", [&](SysrootTree& t) { auto_movable(t, "301\n", 131072, 394527, 0); }, 1,
       "unmet  online policy: " + kPast + "301 % of the kernel zones less CMA, 512 MB" + kPlain +
           "memory_hotplug.auto_movable_ratio=302",
       "check = 7 of 8 prerequisites met"},
      {"CMA counts with Movable, not with the kernel zones",
       [&](SysrootTree& t) { auto_movable(t, "301\n", 131072 + 16384, 394527 - 16384, 65536); }, 1,
       "unmet  online policy: " + kPast + "301 % of the kernel zones less CMA, 512 MB" + kPlain +
           "memory_hotplug.auto_movable_ratio=302",
       "check = 7 of 8 prerequisites met"},
      {"an offline block of the range counts as back",
       [&](SysrootTree& t) {
         // One block of 128 MB is 32768 pages. Movable is short by that much, and memory15, taken
         // offline on the next line, brings it back to 394527, one page past the limit.
         auto_movable(t, "301\n", 131072, 394527 - 32768, 0);
         t.state(15, "offline\n");
       },
       1,
       "unmet  online policy: " + kPast + "301 % of the kernel zones less CMA, 512 MB" + kPlain +
           "memory_hotplug.auto_movable_ratio=302",
       "check = 7 of 8 prerequisites met"},
      {"a raised ratio", [&](SysrootTree& t) { auto_movable(t, "302\n", 131072, 394527, 0); }, 0,
       "met    online policy: " + kWithin + "302 % of the kernel zones less CMA, 512 MB",
       "check = 8 of 8 prerequisites met"},
      {"a ratio of 0", [&](SysrootTree& t) { auto_movable(t, "0\n", 131072, 394526, 0); }, 1,
       "unmet  online policy: " + kPast + "0 % of the kernel zones less CMA, 512 MB" + kPlain +
           "memory_hotplug.auto_movable_ratio=301",
       "check = 7 of 8 prerequisites met"},
      {"auto-movable without its ratio",
       [&](SysrootTree& t) {
         // Sets up a case that would be met and then takes away the ratio alone, so nothing else
         // can be the cause of the unmet line.
         auto_movable(t, "301\n", 131072, 394526, 0);
         t.remove(kRatioFile);
       },
       1,
       "unmet  online policy: " + kAutoMovable + ", but " + kRatioFile +
           " cannot be read: No such file or directory (ENOENT), not a percentage",
       "check = 7 of 8 prerequisites met"},
      {"auto-movable with a zoneinfo of no zone",
       [&](SysrootTree& t) {
         auto_movable(t, "301\n", 131072, 394526, 0);
         // The zone has a header and free pages but no "present" line, so there is nothing to
         // figure the ratio from.
         t.file("/proc/zoneinfo", "Node 0, zone   Normal\n  pages free     1000\n");
       },
       1, "unmet  online policy: " + kAutoMovable + ", but /proc/zoneinfo gives no zone's present pages",
       "check = 7 of 8 prerequisites met"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SysrootTree tree;
    lay_out_phone(tree);
    // Written before the change, so that a case can replace it with a command line of its own.
    tree.file("/proc/cmdline", "console=ttyS0\n");
    c.change(tree);
    const ToolRun r = run_tool(PASR_CLIENT_PATH, {"--sysroot", tree.root(), "check"});
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_of(r.out, "online policy"), c.line);
    // An empty output may give no lines at all, and back() on an empty vector is undefined, so the
    // test stops here first.
    ASSERT_FALSE(r.out.empty());
    // The total tells whether the policy was counted: 7 where it is a note, 8 where auto-movable
    // makes it a prerequisite.
    EXPECT_EQ(split_lines(r.out).back(), c.summary);
  }
}
