// The set-up and test scripts' own messages: the skip summary that ends a
// test run, read from a real CTest report, and the hint for missing packages.

#include "tests/fixtures/run_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {

const std::string kScripts = std::string(PASR_SOURCE_DIR) + "/scripts/";

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/pasr-scripts-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~TempDir() { run_tool("/bin/rm", {"-rf", dir_}); }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace

TEST(TestScript, EndsWithTheSkipCountAndTheReasons) {
  // A CTest directory of its own, with tests that skip the way GoogleTest
  // does under gtest_discover_tests, so the report is CTest's real one.
  TempDir dir;
  const std::string skip = "/bin/sh " + dir.path() + "/skip.sh";
  std::ofstream(dir.path() + "/skip.sh")
      << "printf '[ RUN      ] A.B\\n/src/x.cpp:18: Skipped\\n%s\\nsecond line\\n[  SKIPPED ] A.B\\n' \"$1\"\n";
  // A test that skips by its exit status, as the guest tests do, with other
  // output before and after its reason.
  const std::string skip_by_status = "/bin/sh " + dir.path() + "/skip_by_status.sh";
  std::ofstream(dir.path() + "/skip_by_status.sh")
      << "echo 'installing qemu-system-x86 …' >&2\nprintf 'skipped: %s\\nend of output\\n' \"$1\"\nexit 77\n";
  std::ofstream(dir.path() + "/CTestTestfile.cmake")
      << "add_test(passes /bin/true)\n"
      << "add_test(fails /bin/false)\n"
      << "add_test(fuse_a " << skip << " \"FUSE is unavailable: no /dev/fuse\")\n"
      << "add_test(odd " << skip << " \"needs <root> & \\\"quotes\\\"\")\n"
      << "add_test(fuse_b " << skip << " \"FUSE is unavailable: no /dev/fuse\")\n"
      << "add_test(off /bin/true)\n"
      << "add_test(guest " << skip_by_status << " \"run-guest.sh: cannot run a guest here: no kernel\")\n"
      << "add_test(silent /bin/sh -c \"exit 77\")\n"
      << "set_tests_properties(fuse_a odd fuse_b PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
      << "set_tests_properties(guest silent PROPERTIES SKIP_RETURN_CODE 77)\n"
      << "set_tests_properties(off PROPERTIES DISABLED TRUE)\n";
  const std::string report = dir.path() + "/junit.xml";
  const ToolRun ctest = run_tool("/usr/bin/env", {"ctest", "--test-dir", dir.path(), "--output-junit", report});
  ASSERT_EQ(ctest.exit_status, 8) << ctest.out << ctest.err;  // the one failing test

  const ToolRun r = run_tool(kScripts + "skip-summary.sh", {report});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(split_lines(r.out), (Lines{
                                    "Skipped: 6 of 8 tests, because:",
                                    "  2 x FUSE is unavailable: no /dev/fuse",
                                    "  1 x needs <root> & \"quotes\"",
                                    "  1 x disabled",
                                    "  1 x run-guest.sh: cannot run a guest here: no kernel",
                                    "  1 x SKIP_RETURN_CODE=77",
                                }));

  std::ofstream(dir.path() + "/CTestTestfile.cmake") << "add_test(passes /bin/true)\n";
  ASSERT_EQ(run_tool("/usr/bin/env", {"ctest", "--test-dir", dir.path(), "--output-junit", report}).exit_status, 0);
  EXPECT_EQ(run_tool(kScripts + "skip-summary.sh", {report}).out, "Skipped: 0 of 1 tests\n");
  EXPECT_EQ(run_tool(kScripts + "skip-summary.sh", {dir.path() + "/none.xml"}).out,
            "Skipped: unknown (no test report in " + dir.path() + "/none.xml)\n");
}

// While CTest runs, its lines pass through whole; after a quiet spell the
// tests that started and did not end are named, a parameterised one by its
// name without the "  # GetParam() = ..." both its lines carry.
TEST(TestScript, NamesOnlyTheTestsStillRunning) {
  TempDir dir;
  const Lines ctest = {
      "    Start 1: gov.Faces/Phone.Offline/Aidl  # GetParam() = true",
      "    Start 2: gov.Slow",
      "    Start 3: gov.Faces/Phone.Restart/Hidl  # GetParam() = false",
      "1/3 Test #1: gov.Faces/Phone.Offline/Aidl  # GetParam() = true ....   Passed    0.50 sec",
      "2/3 Test #2: gov.Slow .............................................   Passed    1.20 sec",
  };
  // The last line comes once the quiet spell (1 s) has been told, or after
  // 10 s (no line at all).
  const std::string said = dir.path() + "/said";
  const ToolRun r = run_tool(
      "/bin/bash",
      {"-c",
       ". \"$1\"\n"
       "said=$2\n"
       "say() { echo \"test: $*\" >>\"$said\"; }\n"
       "{\n"
       "  printf '%s\\n' \"$3\" \"$4\" \"$5\" \"$6\"\n"
       "  for _ in $(seq 200); do [[ -s \"$said\" ]] && break; sleep 0.05; done\n"
       "  printf '%s\\n' \"$7\"\n"
       "} | watch_tests say 1\n",
       "bash", kScripts + "lib/watch-tests.sh", said, ctest[0], ctest[1], ctest[2], ctest[3], ctest[4]});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(split_lines(r.out), ctest);
  std::string told;
  std::getline(std::ifstream(said), told, '\0');
  // How long it has run depends on when the watch started within a second.
  const size_t at = told.find(" s: ");
  if (told.rfind("test: still running at ", 0) == 0 && at != std::string::npos) told.replace(23, at - 23, "N");
  EXPECT_EQ(told, "test: still running at N s: gov.Faces/Phone.Restart/Hidl gov.Slow\n");
}

TEST(DepsScript, MissingPackagesAreToBeInstalledAsRoot) {
  // As root the script would install; a plain user is told what to run. The
  // plain user runs a copy from a directory of its own: the clone may sit
  // where only root can reach (/root is mode 0700).
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string copy = dir.path() + "/deps.sh";
  std::filesystem::copy_file(kScripts + "deps.sh", copy);
  std::vector<std::string> command = {copy, "pasr-no-such-package"};
  std::string program = command[0];
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    program = "/usr/bin/setpriv";
    command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    command.erase(command.begin());
  }
  const ToolRun r = run_tool(program, command);
  EXPECT_EQ(r.exit_status, 1);
  const Lines err = split_lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_EQ(err[0], "Missing Debian packages. Install them with:");
  EXPECT_EQ(err[1].rfind("  as root: apt-get update && apt-get install -y ", 0), 0u) << err[1];
  EXPECT_EQ(err[1].substr(err[1].size() - 21), " pasr-no-such-package");
}

// A device description given to a demo is the user's path, from where they
// stand, not from the checkout the demo moves to; a missing one is named so
// before anything is installed or built.
TEST(DemoScripts, ADescriptionIsResolvedFromWhereTheUserStands) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/here").c_str(), 0700), 0);
  for (const std::string demo : {"demo", "governor-demo"}) {
    for (const std::string& given : {std::string("../my.json"), dir.path() + "/my.json"}) {
      SCOPED_TRACE(demo + " " + given);
      const ToolRun r = run_tool("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh", dir.path() + "/here",
                                             kScripts + demo + ".sh", given});
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, "");
      const std::string named = given[0] == '/' ? given : dir.path() + "/here/" + given;
      EXPECT_EQ(r.err, demo + ": cannot read the device description " + named + "\n");
    }
  }
}
