// pasrctl end to end on a fixture tree: its output lines, its errors, its exit status.

#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"

#include <gtest/gtest.h>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {

// GoogleTest builds a new fixture object for each test, so changes a test makes to the tree do not
// reach the next one.
class Pasrctl : public testing::Test {
 protected:
  void SetUp() override {
    lay_out_phone(tree);
    MeminfoValues mem;
    // In kB, as /proc/meminfo gives it: 7864320 / 1024 = 7680, the ramSize the tests expect.
    mem.mem_total = 7864320;
    tree.meminfo(mem);
    // Blocks 4, 8 and 12 are the first blocks of segments 0, 1 and 2, and the byte counts come
    // back as 12, 5 and 1 MB.
    tree.allocated(4, 12u << 20).allocated(8, 5u << 20).allocated(12, 1u << 20);
  }

  ToolRun run(std::vector<std::string> args, const std::string& input = "") {
    // The option goes in front because the words after a command are taken as its arguments.
    args.insert(args.begin(), {"--sysroot", tree.root()});
    return run_tool(PASRCTL_PATH, args, input);
  }

  // The library's stderr lines without the start-up and report chatter.
  static Lines errors(const ToolRun& r) {
    Lines out;
    for (const std::string& line : split_lines(r.err)) {
      if (line.rfind("D ", 0) != 0 && line.rfind("I ", 0) != 0) out.push_back(line);
    }
    return out;
  }

  SysrootTree tree;
};

}  // namespace

TEST_F(Pasrctl, OneCommandFromTheCommandLine) {
  const ToolRun r = run({"getPasrInfo"});
  EXPECT_EQ(r.exit_status, 0);
  // Three segments of 512 MB make only 1536 MB: ramSize follows the meminfo total, not the
  // segments found.
  EXPECT_EQ(r.out, "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 3 minFree 200\n");
  const Lines err = split_lines(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.front(), "D pasr-manager: Constructor called for PasrManager. Initialize implementation");
  // Position 0 is the level letter, which may differ; the 15 characters after it are the tag with
  // its colon and both spaces.
  for (const std::string& line : err) EXPECT_EQ(line.substr(1, 15), " pasr-manager: ") << line;
}

TEST_F(Pasrctl, ASessionFromStandardInputSeesEarlierRequests) {
  // All requests go to one process, so each sees the state the earlier ones left. The property
  // value -1 is read as an unsigned 64-bit number and comes back as 18446744073709551615, or 2^64
  // - 1.
  const ToolRun r = run({"--prop", "ro.vendor.pasr.min_free=-1"},
                        "# comment\n"
                        "\n"
                        "getPasrInfo\n"
                        "getOnlineCount\n"
                        "attemptOffline PSI_SERVICE CRITICAL\n"
                        "getOfflineCount\n"
                        "getSegmentAllocatedMemAll\n"
                        "getSegmentAllocatedMem 0\n"
                        "stateEnter POWER_SERVICE CRITICAL OFFLINE\n"
                        "attemptOnline 0 1\n"
                        "stateExit_1_1 1\n"
                        "attemptOnline_1_1 3 1\n"
                        "stateExit 2\n"
                        "getSegmentAllocatedMem 9\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The 14 input lines give 12 answers, as the comment and the blank line print nothing. The
  // online request fails while the critical OFFLINE state is held and succeeds after
  // stateExit_1_1.
  EXPECT_EQ(split_lines(r.out), (Lines{
                                    "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 3 minFree 18446744073709551615",
                                    "getOnlineCount = 3",
                                    "attemptOffline = 1 PASR_OFFLINED",
                                    "getOfflineCount = 1",
                                    "getSegmentAllocatedMemAll = count 3 figures 12,5,1",
                                    "getSegmentAllocatedMem = 12",
                                    "stateEnter = 3 PASR_SUCCESS",
                                    "attemptOnline = -10 PASR_ERROR",
                                    "stateExit_1_1 = 3 PASR_SUCCESS",
                                    "attemptOnline_1_1 = 2 PASR_ONLINED",
                                    "stateExit = -10 PASR_ERROR",
                                    "getSegmentAllocatedMem = -1",
                                }));
  // Source 2 and segment 9 are well-formed numbers, so the tool passes them on and the library
  // rejects them. That shows as an error answer and a log line, while the exit status stays 0.
  EXPECT_EQ(errors(r), (Lines{"E pasr-manager: Invalid source: 2",
                              "E pasr-manager: Segment number 9 provided invalid!"}));
}

TEST_F(Pasrctl, EchoCopiesCommentLinesWhereTheyFall) {
  const std::string session = "# Start:\ngetOnlineCount\n\n  # indented\ngetOfflineCount\n#\n";
  // Comments are copied with their indentation, even a lone "#", but the blank line is not.
  EXPECT_EQ(split_lines(run({"--echo"}, session).out),
            (Lines{"# Start:", "getOnlineCount = 3", "  # indented", "getOfflineCount = 0", "#"}));
  EXPECT_EQ(split_lines(run({}, session).out), (Lines{"getOnlineCount = 3", "getOfflineCount = 0"}));
}

TEST_F(Pasrctl, BadLinesAreNamedSkippedAndMakeTheStatusTwo) {
  // One fault per line from 2 to 5: an unknown word, a missing argument, a name where the _1_1
  // form takes only a decimal, and 4294967296, which is 2^32 and so one more than 32 bits hold.
  // The good lines around them must still be answered.
  const ToolRun r = run({}, "getOnlineCount\nfrobnicate 1\nattemptOffline 0\nattemptOffline_1_1 PSI_SERVICE 1\n"
                            "stateEnter 0 1 4294967296\ngetOfflineCount\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(split_lines(r.out), (Lines{"getOnlineCount = 3", "getOfflineCount = 0"}));
  EXPECT_EQ(errors(r),
            (Lines{
                "pasrctl: line 2: unknown command 'frobnicate'",
                "pasrctl: line 3: attemptOffline takes 2 argument(s), got 1",
                "pasrctl: line 4: bad SRC 'PSI_SERVICE' for attemptOffline_1_1: expected a decimal from 0 to 4294967295",
                "pasrctl: line 5: bad MODE '4294967296' for stateEnter: expected a decimal from 0 to 4294967295 or one of OFFLINE ONLINE",
            }));
  // On the command line the second word is an argument of the first, not another command. The
  // message then has no line number.
  const ToolRun single = run({"getOnlineCount", "extra"});
  EXPECT_EQ(single.exit_status, 2);
  EXPECT_EQ(single.out, "");
  EXPECT_EQ(errors(single), Lines{"pasrctl: getOnlineCount takes 0 argument(s), got 1"});
}

TEST_F(Pasrctl, StatusTableAndJson) {
  // Block 9 is the second of segment 1, which spans blocks 8 to 11. The map shows it as "o.oo",
  // yet the segment still counts as online.
  tree.state(9, "offline\n");
  const ToolRun table = run({"status"});
  EXPECT_EQ(table.exit_status, 0);
  EXPECT_EQ(split_lines(table.out), (Lines{
                                        "SEGMENT FIRST BLOCK BLOCKS STATE    ALLOCATED  BLOCK MAP",
                                        "      0           4      4 online       12 MB  oooo",
                                        "      1           8      4 online        5 MB  o.oo",
                                        "      2          12      4 online        1 MB  oooo",
                                        "",
                                        "Memory block size:       128 MB",
                                        "DDR segment size:        512 MB",
                                        "Segments online:           3 (1536 MB)",
                                        "Segments offline:          0 (0 MB)",
                                    }));
  const ToolRun json = run({"--json", "getPasrInfo"});
  // Keys are expected in alphabetical order, so a change in how the object is written out breaks
  // this exact comparison.
  EXPECT_EQ(json.out, "{\"minFree\":200,\"numSegments\":3,\"ramSize\":7680,\"segmentSize\":512}\n");
  const ToolRun status = run({"-j", "status"});
  // Only the entry for segment 1 is looked for, since it is the one whose blocks differ in state.
  EXPECT_NE(status.out.find("{\"allocated_mb\":5,\"block_states\":[\"online\",\"offline\",\"online\",\"online\"],"
                            "\"blocks\":4,\"first_block\":8,\"segment\":1,\"state\":\"online\"}"),
            std::string::npos)
      << status.out;
}

TEST_F(Pasrctl, WithoutAManagerEveryMethodStillAnswers) {
  // Without this directory the library finds no kernel driver and creates no manager.
  tree.remove("/sys/kernel/mem-offline");
  const ToolRun r = run({}, "getPasrInfo\ngetOnlineCount\nattemptOffline 0 1\ngetSegmentAllocatedMemAll\nstatus\n");
  // A failed start-up is told through zero counts, error answers and the log. The exit status
  // reports only on the tool's own work and stays 0.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(split_lines(r.out), (Lines{
                                    "getPasrInfo = ramSize 0 segmentSize 0 numSegments 0 minFree 0",
                                    "getOnlineCount = 0",
                                    "attemptOffline = -10 PASR_ERROR",
                                    "getSegmentAllocatedMemAll = count 0",
                                    "No PASR manager: start-up failed (see the log).",
                                }));
  EXPECT_EQ(errors(r), (Lines{"E pasr-manager: /sys/kernel/mem-offline(): the path does not exist!",
                              "E pasr-manager: Memory-offline kernel driver is not enabled. Exiting..."}));
}

TEST_F(Pasrctl, BlockNumbersThatWouldWrapFailTheStartUp) {
  // With block 0 Movable, a last block of 2^64 - 1 made the range hold 0 blocks.
  tree.file("/sys/devices/system/memory/memory0/valid_zones", "Movable\n");
  // The number is 2^64 - 1, the largest that fits 64 bits. Counting blocks as last - first + 1
  // from block 0 wraps round to 0, so the start-up has to fail instead of carrying on with an
  // empty range.
  const std::string dir = "/sys/devices/system/memory/memory18446744073709551615";
  // The block gets its zone, removable and state files, so that its number is what stands out.
  tree.file(dir + "/valid_zones", "Movable\n").file(dir + "/removable", "1\n").file(dir + "/state", "online\n");
  const ToolRun r = run({"status"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "No PASR manager: start-up failed (see the log).\n");
  EXPECT_EQ(errors(r), Lines{"E pasr-manager: Couldn't get memory blocks phys indexes."});
}

TEST_F(Pasrctl, ErrorsQuoteWhatWasGivenSafely) {
  // The length 11 is 4 + 1 + 6 and has to be given: built from the literal alone, the string would
  // end at the NUL.
  const std::string word_with_nul("frob\0nicate", 11);
  // The last two lines test the length limit from both ends: 60000 bytes is far above it, and 65
  // is the first length above 64.
  const ToolRun r = run({}, word_with_nul + "\n" + "\x1b[2J\x9b 1\n" + "it's\\\n" +
                                "attemptOffline " + std::string(60000, 'x') + " 1\n" +
                                "getSegmentAllocatedMem " + std::string(65, '7') + "\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  // Control and non-ASCII bytes appear as \xNN, while quotes and backslashes get a backslash in
  // front. A word longer than 64 bytes is cut there and followed by its full length.
  EXPECT_EQ(errors(r),
            (Lines{
                "pasrctl: line 1: unknown command 'frob\\x00nicate'",
                "pasrctl: line 2: unknown command '\\x1b[2J\\x9b'",
                "pasrctl: line 3: unknown command 'it\\'s\\\\'",
                "pasrctl: line 4: bad SRC '" + std::string(64, 'x') +
                    "'... (60000 bytes) for attemptOffline: expected a decimal from 0 to 4294967295 or one of "
                    "PASR_HAL PERF_SERVICE POWER_SERVICE PSI_SERVICE",
                "pasrctl: line 5: bad SEG '" + std::string(64, '7') +
                    "'... (65 bytes) for getSegmentAllocatedMem: expected a decimal from 0 to 4294967295",
            }));
}

TEST_F(Pasrctl, BadOptions) {
  const std::string missing = tree.root() + "/missing";
  // One command line, the exit status it must give and the first line it must print to stderr.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_error;
  };
  // Status 2 stands for a command line that is wrong in itself, and status 1 for a well-formed one
  // whose path cannot be used.
  const Case cases[] = {
      {{"--prop", "novalue\x1b]0;", "getOnlineCount"}, 2, "pasrctl: --prop takes NAME=VALUE, got 'novalue\\x1b]0;'"},
      {{"--sysroot", missing, "getOnlineCount"}, 1,
       "pasrctl: cannot use '" + missing + "' as sysroot: No such file or directory (ENOENT)"},
      {{"--bogus\x07"}, 2, "pasrctl: unknown option '--bogus\\x07'"},
      {{"-x"}, 2, "pasrctl: unknown option '-x'"},
      {{"--sysroot"}, 2, "pasrctl: option '--sysroot' needs a value"},
      // The word after --sim is always the description, never a command.
      {{"--sim", missing, "getOnlineCount"}, 1,
       "pasrctl: cannot read the device description '" + missing + "': No such file or directory (ENOENT)"},
      {{"--sim=" + tree.root(), "getOnlineCount"}, 1,
       "pasrctl: cannot read the device description '" + tree.root() + "': Is a directory (EISDIR)"},
      {{"--sim=", "getOnlineCount"}, 2,
       "pasrctl: --sim takes a description FILE; --sim-default mounts the shipped phone"},
      {{"--sim", "x.json", "--sysroot", tree.root()}, 2, "pasrctl: --sim and --sysroot exclude each other"},
  };
  for (const Case& c : cases) {
    // Calls run_tool directly, because the fixture's run() would add a --sysroot to every case and
    // so clash with the --sim ones.
    const ToolRun r = run_tool(PASRCTL_PATH, c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    const Lines err = split_lines(r.err);
    // An empty stderr is compared as an empty string, which fails the case without calling front()
    // on an empty list.
    EXPECT_EQ(err.empty() ? "" : err.front(), c.first_error);
  }
  // The shell gets the tool as $0 and the tree as $1, and opens the directory / as standard input,
  // so the first read fails. With exec the tool replaces the shell, and the status seen is its
  // own.
  const ToolRun from_dir = run_tool("/bin/sh", {"-c", "exec \"$0\" --sysroot \"$1\" < /", PASRCTL_PATH, tree.root()});
  EXPECT_EQ(from_dir.exit_status, 1);
  EXPECT_EQ(errors(from_dir), Lines{"pasrctl: cannot read the session from standard input: Is a directory (EISDIR)"});
  const ToolRun help = run_tool(PASRCTL_PATH, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("attemptOfflineAll_1_1 SRC PRI"), std::string::npos);
}

TEST(PasrctlStatus, RowsStayWholeHoweverManyBlocksASegmentHolds) {
  // 1 MB blocks and a 1 GB granule: 1024 blocks, one map character each, per row.
  SysrootTree tree;
  // The first four blocks are in zone Normal and appear in no row. The 2048 Movable ones from
  // block 4 on make two segments of 1024.
  tree.block_size(1_MiB).granule(1024_MiB).blocks(0, 4, "Normal").blocks(4, 2048, "Movable");
  // Blocks 1027 and 1028 are the last of segment 0 and the first of segment 1. The dots must
  // therefore end one row and begin the next, which a cut or shifted map would not show.
  tree.state(4 + 1023, "offline\n").state(4 + 1024, "offline\n");
  const ToolRun r = run_tool(PASRCTL_PATH, {"--sysroot", tree.root(), "status"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const Lines lines = split_lines(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[1], "      0           4   1024 online        0 MB  " + std::string(1023, 'o') + ".");
  EXPECT_EQ(lines[2], "      1        1028   1024 online        0 MB  ." + std::string(1023, 'o'));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Memory block size:         1 MB");
}
