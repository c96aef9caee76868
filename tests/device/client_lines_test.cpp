// The clients' bad lines: pasr-client names a line it cannot run before it
// looks for the service, and pasr-client and pasrctl hold a session line to
// a bound.

#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/sysroot_tree.h"

#include <gtest/gtest.h>

using namespace pasr_test;
using Lines = std::vector<std::string>;

namespace {

// Its lines that start with "NAME: ", without that.
Lines said_by(const std::string& name, const std::string& err) {
  Lines out;
  for (const std::string& line : split_lines(err)) {
    if (line.rfind(name + ": ", 0) == 0) out.push_back(line.substr(name.size() + 2));
  }
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
    const size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

// No service runs here: a bad line is still named as such, exit 2, and
// named alike by pasrctl on its own manager.
TEST(ClientLines, ABadLineIsNamedBeforeTheServiceIsLookedFor) {
  struct Case {
    std::string line;
    std::string error;
    bool pasrctl_alike;  // pasrctl has no check, pasr-client no status
  };
  const Case cases[] = {
      {"getOnlineCoutn", "unknown command 'getOnlineCoutn'", true},
      {"getOnlineCount now", "getOnlineCount takes 0 argument(s), got 1", true},
      {"stateExit_1_1", "stateExit_1_1 takes 1 argument(s), got 0", true},
      {"attemptOffline PSI_SERVICE HIGH",
       "bad PRI 'HIGH' for attemptOffline: expected a decimal from 0 to 4294967295 or one of CRITICAL LOW "
       "LOW_ACTIVE NONE",
       true},
      {"attemptOffline_1_1 PSI_SERVICE 1", "bad SRC 'PSI_SERVICE' for attemptOffline_1_1: expected a decimal from 0 "
                                           "to 4294967295",
       true},
      {"getSegmentAllocatedMem 4294967296",
       "bad SEG '4294967296' for getSegmentAllocatedMem: expected a decimal from 0 to 4294967295", true},
      {"check now", "check takes no argument", false},
      {"status", "unknown command 'status'", false},
  };
  SysrootTree tree;
  lay_out_phone(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolRun args = run_tool(PASR_CLIENT_PATH, words_of(c.line));
    EXPECT_EQ(args.exit_status, 2);
    EXPECT_EQ(args.out, "");
    EXPECT_EQ(args.err, "pasr-client: " + c.error + "\n");

    const std::string session = "# first\n" + c.line + "\n";
    const ToolRun client = run_tool(PASR_CLIENT_PATH, {}, session);
    EXPECT_EQ(client.exit_status, 2);
    EXPECT_EQ(client.err, "pasr-client: line 2: " + c.error + "\n");
    if (!c.pasrctl_alike) continue;
    const ToolRun pasrctl = run_tool(PASRCTL_PATH, {"--sysroot", tree.root()}, session);
    EXPECT_EQ(pasrctl.exit_status, 2);
    EXPECT_EQ(said_by("pasrctl", pasrctl.err), Lines{"line 2: " + c.error});
  }
}

// A session line holds at most 64 KiB; a longer one ends the session, and
// nothing after it runs.
TEST(ClientLines, ALineLongerThanTheBoundEndsTheSession) {
  const size_t kBound = 64 << 10;
  struct Case {
    std::string what;
    std::string session;
    int exit_status;
    std::string error;  // after "NAME: ", or empty for none
  };
  const Case cases[] = {
      {"a comment of the bound", "#" + std::string(kBound - 1, 'x') + "\n", 0, ""},
      {"a last comment of the bound without its newline", "#" + std::string(kBound - 1, 'x'), 0, ""},
      {"a comment a byte longer", "#" + std::string(kBound, 'x') + "\ngetOnlineCount\n", 2, "line 1: too long"},
      {"a long third line", "\n#\n#" + std::string(kBound, ' ') + "\ngetOnlineCount\n", 2, "line 3: too long"},
      {"a line of spaces", std::string(kBound + 1, ' '), 2, "line 1: too long"},
  };
  SysrootTree tree;
  lay_out_phone(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines expected = c.error.empty() ? Lines{} : Lines{c.error};
    const ToolRun client = run_tool(PASR_CLIENT_PATH, {}, c.session);
    EXPECT_EQ(client.exit_status, c.exit_status);
    EXPECT_EQ(client.out, "");
    EXPECT_EQ(split_lines(client.err), c.error.empty() ? Lines{} : Lines{"pasr-client: " + c.error});
    const ToolRun pasrctl = run_tool(PASRCTL_PATH, {"--sysroot", tree.root()}, c.session);
    EXPECT_EQ(pasrctl.exit_status, c.exit_status);
    EXPECT_EQ(pasrctl.out, "");  // the getOnlineCount after the long line never ran
    EXPECT_EQ(said_by("pasrctl", pasrctl.err), expected);
  }
}

// /dev/zero never ends a line: each tool stops at the bound instead of
// growing. Outside the sanitizers, whose shadow memory takes no address-space
// limit, an unbounded read would end at 1 GiB rather than take the machine.
TEST(ClientLines, DevZeroIsOneLineTooLong) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 1048576; ";
#endif
  SysrootTree tree;
  lay_out_phone(tree);
  const struct {
    std::vector<std::string> command;
    std::string line;
  } cases[] = {
      {{PASR_CLIENT_PATH}, "pasr-client: line 1: too long"},
      {{PASRCTL_PATH, "--sysroot", tree.root()}, "pasrctl: line 1: too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"-c", limit + "exec \"$@\" </dev/zero", "sh"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const ToolRun r = run_tool("/bin/sh", args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(split_lines(r.err).back(), c.line);
  }
}
