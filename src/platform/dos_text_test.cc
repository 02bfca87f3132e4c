// DOS text reading and platform text writing.
#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace veska::platform {
namespace {

// Everything the reader yields for `raw`, one character at a time.
std::string read_all(std::string_view raw) {
  TextReader in(raw);
  std::string out;
  for (int c; (c = in.get()) != kEndOfInput;) out += static_cast<char>(c);
  return out;
}

// The pieces read_piece yields, each followed by "|".
std::string pieces(std::string_view raw) {
  TextReader in(raw);
  std::string out;
  std::string piece;
  while (in.read_piece(piece)) out += piece + "|";
  return out;
}

struct TextCase {
  std::string_view raw;
  std::string_view text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.raw));
}

constexpr TextCase kTextCases[] = {
    {"", ""},
    {"a\r\nb\r\n", "a\nb\n"},
    {"a\nb", "a\nb"},
    {"a\rb", "a\rb"},        // a lone CR is an ordinary character
    {"a\r\r\nb", "a\r\nb"},  // only the CR right before the LF goes
    {"a\r", "a\r"},          // a CR at the very end stays
    {"ab\x1A"
     "cd",
     "ab"},                // Ctrl-Z ends the input
    {"a\r\x1A\n", "a\r"},  // the CR before Ctrl-Z has no LF after it
    {"\x1A", ""},
    {"\xE9\x80\xFF\r\n", "\xE9\x80\xFF\n"},
    {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
};

class TextReaderTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextReaderTest, TranslatesDosText) {
  EXPECT_EQ(read_all(GetParam().raw), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReaderTest, testing::ValuesIn(kTextCases));

TEST(TextReaderTest, CrLfAcrossBlockBoundary) {
  // The CR ends one 64 KiB block and its LF begins the next.
  std::string raw(kTextBufferSize - 1, 'x');
  raw += "\r\ny\r";
  std::string want(kTextBufferSize - 1, 'x');
  want += "\ny\r";
  EXPECT_EQ(read_all(raw), want);
}

TEST(TextReaderTest, PiecesHoldAtMost254Characters) {
  std::string line300(300, 'k');
  EXPECT_EQ(pieces(line300 + "\n"),
            std::string(254, 'k') + "|" + std::string(46, 'k') + "\n|");
  // A line of exactly 254 characters leaves its newline as a piece of its own.
  std::string line254(254, 'k');
  EXPECT_EQ(pieces(line254 + "\r\nz"), line254 + "|\n|z|");
  std::string line253(253, 'k');
  EXPECT_EQ(pieces(line253 + "\n"), line253 + "\n|");
  EXPECT_EQ(pieces("a\n\nb"), "a\n|\n|b|");
}

TEST(TextReaderTest, MissingFileCannotBeOpened) {
  TextReader in;
  EXPECT_FALSE(in.open("/nonexistent/veska/file"));
  EXPECT_EQ(in.get(), kEndOfInput);
}

TEST(TextReaderTest, ReadErrorEndsInputAndIsReported) {
  TextReader in;
  ASSERT_TRUE(in.open("/"));  // a folder opens, and reading it fails
  EXPECT_EQ(in.get(), kEndOfInput);
  EXPECT_TRUE(in.failed());
}

TEST(TextWriterTest, WritesToMemoryThroughBuffer) {
  std::string sink;
  TextWriter out(&sink);
  std::string big(3 * kTextBufferSize + 7, 'q');
  out.write("a\n");
  out.put('b');
  out.write(big);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(sink, "a" + std::string(kLineEnd) + "b" + big);
}

// What a writer writes, a reader reads back exactly: a CR right before a
// newline gets a CR LF line end of its own, also when a flush falls between
// the two.
TEST(TextWriterTest, TextReadsBackExactly) {
  const std::string edge(kTextBufferSize - 1, 'x');
  const std::string across = edge + "\r\n" + edge;
  for (const std::string& text :
       {std::string("x\r\n"), std::string("\r\r\n\r"), std::string("a\rb\n\r"),
        across, edge + "\n\r\n"}) {
    std::string sink;
    TextWriter out(&sink);
    out.write(text);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_all(sink), text)
        << testing::PrintToString(text.substr(0, 9));
  }
  std::string sink;
  TextWriter out(&sink);
  out.write("x\r\n");
  EXPECT_TRUE(out.close());
  EXPECT_EQ(sink, "x\r\r\n");
}

TEST(TextWriterTest, FullDiskIsReportedAtClose) {
  TextWriter out;
  ASSERT_TRUE(out.open("/dev/full"));
  out.write("some text\n");
  EXPECT_FALSE(out.close());
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_number(), ENOSPC);
}

}  // namespace
}  // namespace veska::platform
