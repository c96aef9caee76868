// The sim-control file: commands that change the model, their refusals, and
// the state read back as JSON.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pasr_test {
namespace {

using namespace sim_units;

TEST(SimControl, StateDescribesTheModel) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  ASSERT_EQ(write_path(sim.path(state_file(56)), "offline"), 0);
  // The block is offline already, so the second write is refused. It still counts as a write:
  // state_writes is 2 below, made up of one offlined and one refused.
  ASSERT_EQ(write_path(sim.path(state_file(56)), "offline"), EINVAL);
  const nlohmann::json state = sim.state();

  EXPECT_EQ(state["block_size_bytes"], 128_MiB);
  EXPECT_EQ(state["online_policy"], "default");
  ASSERT_EQ(state["blocks"].size(), 62u);
  // The array is indexed by position, not by block number. The phone's block numbers have a gap,
  // so block 40 is at position 38 and block 56 at 54.
  EXPECT_EQ(state["blocks"][38],
            (nlohmann::json{{"index", 40}, {"state", "online"}, {"zone", "Movable"},
                            {"allocated", 60_MiB}, {"file", 15_MiB}, {"slab_reclaimable", 0},
                            {"kernel_misc_reclaimable", 0}, {"unmovable", 0}, {"reserved", 0},
                            {"faults", nlohmann::json::object()}, {"state_writes", 0}}));
  EXPECT_EQ(state["blocks"][54]["state"], "offline");
  // An offline block belongs to no zone, which the JSON shows as null.
  EXPECT_EQ(state["blocks"][54]["zone"], nullptr);
  EXPECT_EQ(state["blocks"][54]["state_writes"], 2);

  const std::string meminfo = sim.read("proc/meminfo");
  // The JSON and the proc files are two views of the same model, so their figures are compared
  // with each other instead of with fixed numbers.
  EXPECT_EQ(state["meminfo"]["mem_total_kb"], meminfo_kb(meminfo, "MemTotal"));
  EXPECT_EQ(state["meminfo"]["mem_free_kb"], meminfo_kb(meminfo, "MemFree"));
  EXPECT_EQ(state["meminfo"]["mem_available_kb"], meminfo_kb(meminfo, "MemAvailable"));
  const ZoneValues zones = parse_zoneinfo(sim.read("proc/zoneinfo"));
  EXPECT_EQ(state["zones"]["Movable"]["managed_pages"], zones.at("Movable").at("managed"));
  EXPECT_EQ(state["zones"]["Normal"]["min"], zones.at("Normal").at("min"));
  EXPECT_EQ(state["counters"], (nlohmann::json{{"state_writes", 2}, {"onlined", 0}, {"offlined", 1},
                                               {"refused_writes", 1}, {"interrupted_writes", 0},
                                               {"faults_hit", 0}}));
  EXPECT_EQ(state["faults"], (nlohmann::json{{"meminfo_unreadable", false}, {"zoneinfo_unreadable", false}}));
  EXPECT_EQ(state["last_error"], "");
}

TEST(SimControl, AllocatedAndFileChangeTheBlockAndTheTotals) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  const std::string before = sim.read("proc/meminfo");

  // Setting the total keeps the file pages and changes the rest: 64 - 15 leaves 49 MiB of
  // anonymous pages. The next command raises the file pages to 25 MiB, and 49 + 25 = 74 MiB.
  sim.control("allocated 40 64M");  // was 60 MiB, 15 MiB of it file pages
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(64_MiB) + "\n");
  sim.control("file 40 25M\n");  // anonymous pages stay, the block grows by 10 MiB
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(74_MiB) + "\n");

  const std::string after = sim.read("proc/meminfo");
  // The block went from 60 to 74 MiB, so 14 MiB less is free; Cached follows the file pages alone,
  // 15 to 25 MiB. Meminfo counts in kB, hence the factor 1024.
  EXPECT_EQ(meminfo_kb(after, "MemFree"), meminfo_kb(before, "MemFree") - 14 * 1024);
  EXPECT_EQ(meminfo_kb(after, "Cached"), meminfo_kb(before, "Cached") + 10 * 1024);
  EXPECT_EQ(meminfo_kb(after, "MemTotal"), meminfo_kb(before, "MemTotal"));

  sim.control("allocated 40 8M");  // less than its file pages: they shrink to fit
  EXPECT_EQ(sim.state()["blocks"][38]["file"], 8_MiB);

  // A block can be full to its last byte, less what is reserved in it.
  sim.control("allocated 40 128M");
  // Block 0 has 32 MiB reserved out of 128, so 96 MiB is the most it takes; the next test has 100M
  // refused.
  sim.control("allocated 0 96M");
  EXPECT_EQ(sim.state()["blocks"][0]["allocated"], 96_MiB);
}

TEST(SimControl, BadCommandsAreRefusedWithTheirReason) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  // Gives the table below a block that exists but is not online, which is a different refusal from
  // a block that does not exist.
  ASSERT_EQ(write_path(sim.path(state_file(63)), "offline"), 0);
  // A reason is the command, a colon and what is wrong with it, apart from the empty command.
  // Control bytes, quotes and backslashes are escaped in it. Long text is cut: the command after
  // 128 bytes (13 for "allocated 40 " and 115 nines) and the quoted word after 64, each followed
  // by its full length. "file 40 120M" fails because the 45 MiB of anonymous pages stay: 45 + 120
  // is more than 128.
  const std::pair<std::string, std::string> cases[] = {
      {"\n", "empty command"},
      {"bogus 1", "bogus 1: unknown command \"bogus\""},
      {"allocated 40", "allocated 40: expected \"allocated BLOCK BYTES\""},
      {"allocated x 1M", "allocated x 1M: bad block number \"x\""},
      {"allocated 40 lots", "allocated 40 lots: bad byte count \"lots\""},
      {"allocated 12 1M", "allocated 12 1M: no block 12"},
      {"allocated 63 1M", "allocated 63 1M: block 63 is not online"},
      {"allocated 40 1000", "allocated 40 1000: bytes must be a multiple of 4096"},
      {"allocated 40 200M", "allocated 40 200M: more than block 40 holds"},
      {"allocated 0 100M", "allocated 0 100M: more than block 0 holds"},  // 32 MiB of it reserved
      {"allocated 8 1M", "allocated 8 1M: less than the kernel memory in block 8"},
      {"file 40 120M", "file 40 120M: more than block 40 holds"},
      {"fault 40 explode", "fault 40 explode: unknown fault kind \"explode\""},
      {"fault 40 refuse_write now", "fault 40 refuse_write now: refuse_write takes no value"},
      {"fault 40 allocated_delay_ms soon",
       "fault 40 allocated_delay_ms soon: allocated_delay_ms takes milliseconds, 0 to 60000"},
      {"fault 99 hang_write", "fault 99 hang_write: no block 99"},
      {"fault meminfo slow", "fault meminfo slow: expected \"fault meminfo unreadable\""},
      {"clear", "clear: expected \"clear BLOCK [KIND]\" or \"clear all\""},
      {"clear 40 explode", "clear 40 explode: unknown fault kind \"explode\""},
      {"fault 40 state_text", "fault 40 state_text: state_text takes a text"},
      {"fault 40 state_text  \t", "fault 40 state_text  \\t: state_text takes a text"},
      {"\x1b[2J 40", "\\x1b[2J 40: unknown command \"\\x1b[2J\""},
      {"a\"b\\c", "a\\\"b\\\\c: unknown command \"a\\\"b\\\\c\""},
      {"allocated 40 " + std::string(1000, '9'),
       "allocated 40 " + std::string(115, '9') + "... (1013 bytes): bad byte count \"" +
           std::string(64, '9') + "\"... (1000 bytes)"},
  };
  for (const auto& [command, reason] : cases) {
    // write_path ignores the result of close, so this EINVAL comes from the write itself, even for
    // a command without a newline.
    EXPECT_EQ(write_path(sim.path("sim-control"), command), EINVAL) << command;
    EXPECT_EQ(sim.state()["last_error"], reason);
  }
  // Block 40 still has its first size: a refused command changes nothing, even when its block
  // number was good.
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(60_MiB) + "\n");
}

// The state is JSON, which holds UTF-8 only: other bytes are refused and
// the state stays readable.
TEST(SimControl, TextThatIsNotUtf8IsRefused) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  // The offending bytes come back as \x escapes, which keeps last_error itself valid UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"bad\xff\n", "bad\\xff: not UTF-8 text"},
      {"fault 40 state_text caf\xe9\n", "fault 40 state_text caf\\xe9: not UTF-8 text"},
      {"fault 40 state_text \xc3", "fault 40 state_text \\xc3: not UTF-8 text"},              // cut short
      {"fault 40 state_text \xc0\xaf", "fault 40 state_text \\xc0\\xaf: not UTF-8 text"},  // overlong
      {"fault 40 state_text \xed\xa0\x80", "fault 40 state_text \\xed\\xa0\\x80: not UTF-8 text"},  // surrogate
      {"fault 40 state_text \xf4\x90\x80\x80",
       "fault 40 state_text \\xf4\\x90\\x80\\x80: not UTF-8 text"},  // past U+10FFFF
      {"allocated 40 4M\n\x80\n", "\\x80: not UTF-8 text"},
  };
  for (const auto& [command, reason] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(write_path(sim.path("sim-control"), command), EINVAL);
    const ReadResult state = read_path(sim.path("sim-control"));
    ASSERT_EQ(state.error, 0);
    // parse throws on bad UTF-8, so a raw byte that got into the state would fail the test here.
    const nlohmann::json parsed = nlohmann::json::parse(state.text);
    EXPECT_EQ(parsed["last_error"], reason);
    // Position 38 is block 40: no part of a refused text was stored as its fault.
    EXPECT_EQ(parsed["blocks"][38]["faults"], nlohmann::json::object());
  }
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(4_MiB) + "\n");  // the line before ran

  // Valid characters of two and four bytes pass unchanged, both into the state file, which adds a
  // newline, and into the JSON.
  sim.control("fault 40 state_text h\xc3\xa9llo \xf0\x9f\x98\x80");
  EXPECT_EQ(sim.read(state_file(40)), "h\xc3\xa9llo \xf0\x9f\x98\x80\n");
  EXPECT_EQ(sim.state()["blocks"][38]["faults"]["state_text"], "h\xc3\xa9llo \xf0\x9f\x98\x80");
}

// The kernel hands a long write over in pieces; a line cut between two
// pieces still runs whole, even one cut inside a UTF-8 character.
TEST(SimControl, AWriteLongerThanAPieceKeepsItsLines) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  std::string text;
  std::string word;
  // 50 characters of two bytes each, so that a cut between pieces has many places where it can
  // split a character.
  for (int i = 0; i < 50; ++i) word += "\xc3\xa9";
  // Two lines together take 16 + 121 = 137 bytes. That is no divisor of the piece size, so
  // successive cuts move through the lines instead of falling at the same spot.
  for (int i = 0; text.size() < 3_MiB; ++i) {
    text += i % 2 == 0 ? "allocated 40 8M\n" : "fault 41 state_text " + word + "\n";
  }
  text += "allocated 40 12M";  // the last line needs no newline
  EXPECT_EQ(write_path(sim.path("sim-control"), text), 0) << sim.state()["last_error"];
  EXPECT_EQ(sim.state()["last_error"], "");
  // The earlier lines for block 40 set 8 MiB, so 12 MiB shows that the unterminated last line ran,
  // and ran last.
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(12_MiB) + "\n");
  EXPECT_EQ(sim.read(state_file(41)), word + "\n");

  // A bad line far into the write stops it there: the write is taken only
  // up to the piece that holds the line.
  const std::string bad = text + "\nallocated 40 oops\n";
  // Opened here instead of through write_path, which would turn a short count into EIO and lose
  // the number of bytes taken.
  const int fd = open(sim.path("sim-control").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const ssize_t taken = write(fd, bad.data(), bad.size());
  close(fd);
  // Pieces before the bad line were accepted already, so write returns a short count and not an
  // error; the reason is found in last_error.
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, static_cast<ssize_t>(bad.size()));
  EXPECT_EQ(sim.state()["last_error"], "allocated 40 oops: bad byte count \"oops\"");
}

// A write of exactly one whole piece (128 KiB from a page-aligned buffer)
// may go on in the next write: its unterminated last line runs at the
// close, which fails with that line's error.
TEST(SimControl, ALineLeftAtTheEndOfAFullPieceRunsAtTheClose) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  constexpr size_t kPiece = 128 * 1024;
  // 128 KiB is 32 pages of 4096 bytes; from an address inside a page the same bytes would touch
  // 33. aligned_alloc also wants a size that is a multiple of the alignment.
  void* memory = aligned_alloc(4096, kPiece);
  ASSERT_NE(memory, nullptr);
  char* buffer = static_cast<char*>(memory);
  for (const auto& [last, close_error] : {std::pair<std::string, int>{"allocated 40 16M", 0},
                                          std::pair<std::string, int>{"allocated 40 oops", EINVAL}}) {
    SCOPED_TRACE(last);
    std::string text;
    while (text.size() + 16 + last.size() + 1 <= kPiece) text += "allocated 40 8M\n";
    // Pads the text to exactly one piece. For "allocated 40 16M", 8190 lines of 16 bytes make
    // 131040; 15 spaces, a newline and the 16 bytes of the last line bring it to 131072.
    text += std::string(kPiece - text.size() - last.size() - 1, ' ') + "\n" + last;
    ASSERT_EQ(text.size(), kPiece);
    memcpy(buffer, text.data(), kPiece);
    const int fd = open(sim.path("sim-control").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The write succeeds in both rounds, as the bad last line has not been looked at yet.
    EXPECT_EQ(write(fd, buffer, kPiece), static_cast<ssize_t>(kPiece));
    EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(8_MiB) + "\n");  // the last line waits
    // A close that succeeds leaves errno as it was, so it is cleared first for the comparison with
    // 0 to mean something.
    errno = 0;
    EXPECT_EQ(close(fd), close_error == 0 ? 0 : -1);
    EXPECT_EQ(errno, close_error);
    // In the second round the 8M lines have brought the block back from 16 MiB, and the bad last
    // line leaves it at 8.
    EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(close_error == 0 ? 16_MiB : 8_MiB) + "\n");
  }
  // Memory from aligned_alloc is given back with free. The buffer serves both rounds, so it is
  // released after the loop.
  free(memory);
  EXPECT_EQ(sim.state()["last_error"], "allocated 40 oops: bad byte count \"oops\"");
}

TEST(SimControl, ALineAfterABadOneIsNotRun) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  // Lines run one at a time and are not undone: block 40 keeps its new size although the write as
  // a whole fails, while block 42 stays at the 50 MiB it began with.
  EXPECT_EQ(write_path(sim.path("sim-control"), "allocated 40 4M\nallocated 41 x\nallocated 42 4M\n"),
            EINVAL);
  EXPECT_EQ(sim.read(allocated_file(40)), std::to_string(4_MiB) + "\n");
  EXPECT_EQ(sim.read(allocated_file(42)), std::to_string(50_MiB) + "\n");
}

}  // namespace
}  // namespace pasr_test
