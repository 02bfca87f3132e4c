// Tests of the tag and attribute matcher: every answer and every match length
// of a row serialised into one string.
#include "transfer/match.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace veska::transfer {
namespace {

// Lists with letters next to a to z and a Latin-1 capital, for the folding.
constexpr std::array<std::string_view, 4> fold_patterns = {"@", "[", "\xC9",
                                                           ""};
// Two lists sharing a beginning, to show that the state is shared.
constexpr std::array<std::string_view, 2> short_patterns = {"AB", ""};
constexpr std::array<std::string_view, 2> long_patterns = {"ABC", ""};

std::span<const std::string_view> list_named(char name) {
  switch (name) {
    case 't':
      return tag_patterns;
    case 'a':
      return attribute_patterns;
    case 'f':
      return fold_patterns;
    case 's':
      return short_patterns;
    default:
      return long_patterns;
  }
}

struct MatchCase {
  // One list name per character ('t' tags, 'a' attributes, 'f' folding, 's'
  // and 'l' the shared pair), or a single name for all of them.
  const char* lists;
  const char* input;
  // Per character: "." for no_match, else the index completed.
  const char* answers;
  // Per character: match_length after it.
  const char* lengths;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "lists " << c.lists << " input \"" << c.input << "\"";
}

constexpr MatchCase kMatchCases[] = {
    {"t", "<a ", "..0", "120"},
    {"a", "href", "...0", "1230"},
    {"t", "<IMAGE ", "......2", "1234560"},
    {"t", "<IMG ", "....1", "12340"},
    {"t", "<iMaGe ", "......2", "1234560"},
    {"t", "<ImG ", "....1", "12340"},
    {"t", "<BASE <body ", ".....3.....4", "123450123450"},
    // The second "<" breaks the match and starts nothing: "A " is no tag.
    {"t", "<<A ", "....", "1000"},
    {"t", "<A\n", "...", "120"},
    {"t", "<IMG\t", ".....", "12340"},
    {"t", "<BODY>", "......", "123450"},
    {"t", "<A  ", "..0.", "1200"},
    {"t", "<AB ", "....", "1200"},
    {"t", "x<a ", "...0", "0120"},
    // "<IMAG" then a space is neither "<IMG " nor "<IMAGE ".
    {"t", "<IMAG ", "......", "123450"},
    {"t", "<\xC1 ", "...", "100"},
    {"a", "BACKGROUND", ".........2", "1234567890"},
    {"a", "BGCOLOR", ".......", "1000000"},
    {"a", "LOWSRC", ".....1", "000120"},
    {"a", "SSRC", "....", "1000"},
    {"a", "SRCSRC", "..1..1", "120120"},
    {"a", "hRe\xC6", "....", "1230"},
    {"a", "HR>", "...", "120"},
    // Only a to z fold: not "`", "{" or a Latin-1 small letter.
    {"f", "`{\xE9", "...", "000"},
    {"f", "@[\xC9", "012", "000"},
    // What one list leaves behind is what the next call sees.
    {"sll", "ABC", "..0", "120"},
    // The "H" that breaks a tag match is dropped, whichever list it brings.
    {"taaaa", "<HREF", ".....", "10000"},
};

class MatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, AnswersEveryCharacter) {
  const MatchCase& c = GetParam();
  const std::string_view input = c.input;
  const std::string_view lists = c.lists;
  Matcher matcher;
  std::string answers;
  std::string lengths;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char name = lists.size() == 1 ? lists[0] : lists[i];
    const int answer = matcher.match_pattern(
        static_cast<unsigned char>(input[i]), list_named(name));
    answers.push_back(answer == no_match ? '.'
                                         : static_cast<char>('0' + answer));
    lengths.push_back(static_cast<char>('0' + matcher.match_length % 10));
  }
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(lengths, c.lengths);
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchTest, testing::ValuesIn(kMatchCases));

TEST(MatchBufferTest, HoldsTheFoldedPartialMatch) {
  Matcher matcher;
  for (char c : std::string_view("<im")) {
    EXPECT_EQ(
        matcher.match_pattern(static_cast<unsigned char>(c), tag_patterns),
        no_match);
  }
  ASSERT_EQ(matcher.match_length, 3);
  EXPECT_EQ(std::string_view(
                reinterpret_cast<const char*>(matcher.match_buffer.data()), 3),
            "<IM");
}

}  // namespace
}  // namespace veska::transfer
