// pasrctl --sim end to end: the tool mounts the shipped phone itself, runs a
// session on it and leaves no mount behind.

#include "tests/fixtures/run_tool.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {

// Mounts below dir: the tool's own, when it mounts in a private TMPDIR.
size_t mounts_below(const std::string& dir) {
  // Each line of this list holds the device, the mount point and more, split by spaces. The space
  // before dir and the slash after it make the match start at the mount point field and hit only
  // mounts beneath dir, not dir itself or a longer sibling name.
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  size_t count = 0;
  while (std::getline(mounts, line)) count += line.find(" " + dir + "/") != std::string::npos;
  return count;
}

// Points TMPDIR at a fresh directory for the life of the object.
class PrivateTmpdir {
 public:
  PrivateTmpdir() {
    // mkdtemp writes the chosen name over the Xs, so the pattern has to be a writable array.
    char pattern[] = "/tmp/pasrctl-tmp-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* old = getenv("TMPDIR");
    // Copied before setenv runs, which may invalidate the pointer getenv gave.
    if (old != nullptr) saved_ = old;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~PrivateTmpdir() {
    // An unset and an empty TMPDIR both leave saved_ empty, and both end up unset here.
    if (saved_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved_.c_str(), 1);
    }
    // rmdir removes only an empty directory, so whatever a run left in it stays on disk.
    rmdir(dir_.c_str());
  }
  const std::string& dir() const { return dir_; }
  bool empty() const {
    // A directory that cannot be opened yields 0 entries, which also counts as not empty.
    DIR* d = opendir(dir_.c_str());
    size_t entries = 0;
    while (d != nullptr && readdir(d) != nullptr) ++entries;
    if (d != nullptr) closedir(d);
    return entries == 2;  // "." and ".."
  }

 private:
  std::string dir_;
  std::string saved_;
};

}  // namespace

TEST(PasrctlSim, ScriptedSessionOnTheDefaultPhone) {
  PrivateTmpdir tmp;
  // The same offline request is sent twice: it succeeds first, then is refused because
  // POWER_SERVICE has entered a critical ONLINE state in between.
  const ToolRun r = run_tool(PASRCTL_PATH, {"--sim"},
                             "getPasrInfo\n"
                             "attemptOffline PSI_SERVICE LOW\n"
                             "stateEnter POWER_SERVICE CRITICAL ONLINE\n"
                             "attemptOffline PSI_SERVICE LOW\n"
                             "getSegmentAllocatedMemAll\n"
                             "attemptOnlineAll 0 1\n"
                             "getOfflineCount\n");
  // The skip needs all three: status 1, this message, and FUSE not being required. Otherwise the
  // run falls through to the assertion below and fails.
  if (r.exit_status == 1 && r.err.find("cannot start the simulated device") != std::string::npos &&
      !fuse_required()) {
    GTEST_SKIP() << "FUSE is unavailable here: " << r.err;
  }
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The whole list is compared, so a missing, extra or reordered answer fails. The eight figures
  // stand for segments 0 to 7; the 0 is segment 6, the one whose block 56 the log names.
  EXPECT_EQ(split_lines(r.out), (Lines{
                                    "getPasrInfo = ramSize 7680 segmentSize 512 numSegments 8 minFree 200",
                                    "attemptOffline = 1 PASR_OFFLINED",
                                    "stateEnter = 3 PASR_SUCCESS",
                                    "attemptOffline = -10 PASR_ERROR",
                                    "getSegmentAllocatedMemAll = count 8 figures 435,325,250,440,190,275,0,130",
                                    "attemptOnlineAll = 2 PASR_ONLINED",
                                    "getOfflineCount = 0",
                                }));
  EXPECT_NE(r.err.find("D pasr-manager: Segment 6 memblock start idx 56\n"), std::string::npos);
  EXPECT_NE(r.err.find("D pasr-manager: Cannot honor offline since POWER Service entered critical online state\n"),
            std::string::npos);
  // Both checks are needed: a tool that unmounts but forgets its mount directory passes this one
  // and fails the next.
  EXPECT_EQ(mounts_below(tmp.dir()), 0u);
  EXPECT_TRUE(tmp.empty());
}

TEST(PasrctlSim, ABadDescriptionIsRefusedBeforeStartUp) {
  char path[] = "/tmp/pasrctl-device-XXXXXX.json";
  // The 5 is the length of ".json", which mkstemps keeps while it replaces the Xs before it.
  const int fd = mkstemps(path, 5);
  ASSERT_GE(fd, 0);
  const std::string text = "{\"block_size_bytes\": \"3M\"}";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const ToolRun r = run_tool(PASRCTL_PATH, {"--sim", path, "getOnlineCount"});
  // The file must outlive the run, and goes before the expectations so that a failed one leaves
  // nothing behind.
  unlink(path);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("pasrctl: cannot start the simulated device: "), std::string::npos) << r.err;
  // No library log line at all shows that the refusal came before the manager was started.
  EXPECT_EQ(r.err.find("pasr-manager"), std::string::npos) << r.err;
}

TEST(PasrctlSim, TheWordAfterSimIsAlwaysTheDescription) {
  // A description under any name, and the default phone under its own spelling.
  char path[] = "/tmp/pasrctl-device-XXXXXX.txt";
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  // The copy describes the same phone that --sim-default mounts, so all three runs below must give
  // the same answer.
  std::ifstream shipped(std::string(PASR_SOURCE_DIR) + "/sim/devices/default.json");
  std::stringstream text;
  text << shipped.rdbuf();
  const std::string description = text.str();
  ASSERT_EQ(write(fd, description.data(), description.size()), static_cast<ssize_t>(description.size()));
  close(fd);
  const ToolRun named = run_tool(PASRCTL_PATH, {"--sim", path, "getOnlineCount"});
  const ToolRun joined = run_tool(PASRCTL_PATH, {std::string("--sim=") + path, "getOnlineCount"});
  const ToolRun by_default = run_tool(PASRCTL_PATH, {"--sim-default", "getOnlineCount"});
  // Only the first two runs read this file, but it can go only once both have ended.
  unlink(path);
  if (named.exit_status == 1 && !fuse_required()) GTEST_SKIP() << "FUSE is unavailable here: " << named.err;
  for (const ToolRun* r : {&named, &joined, &by_default}) {
    EXPECT_EQ(r->exit_status, 0) << r->err;
    EXPECT_EQ(r->out, "getOnlineCount = 8\n");
  }
}

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The `code` spans of the README's Quick start, each on one line.
std::vector<std::string> quick_start_quotes() {
  const std::string readme = read_file(std::string(PASR_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find("## Quick start");
  // The section runs up to the next second-level heading. Without one, the length is larger than
  // the text and substr stops at its end.
  std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  // A span wrapped over two README lines becomes one line, as the tool prints it.
  for (char& c : section) c = c == '\n' ? ' ' : c;
  std::vector<std::string> quotes;
  // Backticks are taken in pairs: in "`a` b `c`" the first pair is at 0 and 2, and the search
  // resumes at 3 and finds the next at 6. An unpaired last one ends the loop.
  for (size_t open = section.find('`'); open != std::string::npos; open = section.find('`', open)) {
    const size_t close = section.find('`', open + 1);
    if (close == std::string::npos) break;
    quotes.push_back(section.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return quotes;
}

// Compares whole lines, so a quote that is only part of an output line does not count.
bool has_line(const std::string& text, const std::string& line) {
  const Lines lines = split_lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(PasrctlSim, TheDemoSessionShowsWhatTheReadmeQuotes) {
  const ToolRun r = run_tool(PASRCTL_PATH, {"--sim-default", "--echo"},
                             read_file(std::string(PASR_SOURCE_DIR) + "/scripts/demo-session.pasr"));
  if (r.exit_status == 1 && !fuse_required()) GTEST_SKIP() << "FUSE is unavailable here: " << r.err;
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The tool's own complaints start with this prefix, so its absence means no line of the demo was
  // rejected.
  EXPECT_EQ(r.err.find("pasrctl:"), std::string::npos) << r.err;

  // The table while a segment is offline, and a word of why before the veto's answer.
  EXPECT_TRUE(has_line(r.out, "      6          56      4 offline       0 MB  ....")) << r.out;
  const Lines out = split_lines(r.out);
  const auto veto = std::find(out.begin(), out.end(), "attemptOffline = -10 PASR_ERROR");
  ASSERT_NE(veto, out.end()) << r.out;
  // Guards the veto[-1] below, which needs a line before the veto.
  ASSERT_NE(veto, out.begin());
  EXPECT_EQ(veto[-1].rfind("# ", 0), 0u) << veto[-1];

  // Every request line and log line the README quotes is one the demo prints.
  size_t checked = 0;
  // Quoted log lines are looked up in stderr and quoted answers, known by " = ", in stdout. Other
  // spans, such as plain commands, are passed over and not counted.
  for (const std::string& quote : quick_start_quotes()) {
    if (quote.rfind("D pasr-manager: ", 0) == 0) {
      EXPECT_TRUE(has_line(r.err, quote)) << quote;
      ++checked;
    } else if (quote.find(" = ") != std::string::npos) {
      EXPECT_TRUE(has_line(r.out, quote)) << quote;
      ++checked;
    }
  }
  EXPECT_GE(checked, 3u);  // the quotes were found at all
}
