// The compiled tables answer as the matcher does.
#include "transfer/pattern_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "transfer/match.h"

namespace veska::transfer {
namespace {

// Feeds the same characters to a Matcher and to a table from empty.
void expect_same(const std::string& text,
                 std::span<const std::string_view> patterns,
                 const PatternTable& table) {
  Matcher matcher;
  std::uint8_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    ASSERT_EQ(table.step(state, c), matcher.match_pattern(c, patterns))
        << testing::PrintToString(text) << " at " << i;
    ASSERT_EQ(state == 0, matcher.match_length == 0);
  }
}

TEST(PatternTableTest, AgreesWithTheMatcherOnEveryShortText) {
  // Every text of up to four characters over the letters of the patterns,
  // both cases, and a few bytes that only break matches.
  const std::string alphabet = "<AIMGEBSODYHRFCKUNabimgx >\t\xE9";
  std::vector<std::string> texts = {""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (char c : alphabet) longer.push_back(t + c);
    }
    for (const std::string& t : longer) {
      expect_same(t, tag_patterns, tag_table());
      expect_same(t, attribute_patterns, attribute_table());
    }
    texts = std::move(longer);
  }
}

TEST(PatternTableTest, AgreesWithTheMatcherOnLongRandomText) {
  std::mt19937 rng(11);
  const std::string pieces[] = {
      "<a ",    "<IMAGE ",    "<ima",    "<BODY ", "<base ", "href", "SRC",
      "lowsrc", "BACKGROUND", "bgcolor", "<",      "x",      " ",    ">"};
  std::string text;
  for (int i = 0; i < 20000; ++i) text += pieces[rng() % std::size(pieces)];
  expect_same(text, tag_patterns, tag_table());
  expect_same(text, attribute_patterns, attribute_table());
}

}  // namespace
}  // namespace veska::transfer
