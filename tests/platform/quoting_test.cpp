// The safe echo of outside text in messages: escapes, the quote marks, and
// the cut of a long text, which keeps its first bytes and says its length.

#include <quoting/quote.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Quoting, EscapesAndCutsAsMessagesShowThem) {
  ASSERT_EQ(quoting::kQuotedBytes, 64u);
  const std::string at_limit = "a" + std::string(63, 'k');
  const std::string past_limit = "b" + std::string(64, 'k');
  const struct {
    std::string text;
    std::string single;  // quoted()
    std::string dbl;     // double_quoted()
  } cases[] = {
      {"plain", "'plain'", "\"plain\""},
      {"", "''", "\"\""},
      {"it's \"x\"\\", "'it\\'s \"x\"\\\\'", "\"it's \\\"x\\\"\\\\\""},
      {std::string("n\0l\n\t\r\x1b\xff", 8), "'n\\x00l\\n\\t\\r\\x1b\\xff'", "\"n\\x00l\\n\\t\\r\\x1b\\xff\""},
      {at_limit, "'" + at_limit + "'", "\"" + at_limit + "\""},
      {past_limit, "'" + past_limit.substr(0, 64) + "'... (65 bytes)",
       "\"" + past_limit.substr(0, 64) + "\"... (65 bytes)"},
      // The cut counts the text's own bytes, not their escapes.
      {std::string(70, '\n'), "'" + repeated("\\n", 64) + "'... (70 bytes)",
       "\"" + repeated("\\n", 64) + "\"... (70 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quoting::escaped(c.text));
    EXPECT_EQ(quoting::quoted(c.text), c.single);
    EXPECT_EQ(quoting::double_quoted(c.text), c.dbl);
  }
  EXPECT_EQ(quoting::errno_text(ENOENT), "No such file or directory (ENOENT)");
}

}  // namespace
