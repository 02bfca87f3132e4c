#include "transfer/css_url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veska::transfer {
namespace {

struct UnescapeCase {
  std::string_view text;
  std::string_view want;
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.text; }

class CssUnescapeTable : public testing::TestWithParam<UnescapeCase> {};

TEST_P(CssUnescapeTable, ReadsEscapesAsCssDoes) {
  EXPECT_EQ(css_unescape(GetParam().text), GetParam().want);
}

constexpr UnescapeCase kUnescapeCases[] = {
    {"a.gif", "a.gif"},
    {"\\61 .gif", "a.gif"},        // one space after the digits is eaten
    {"\\61  .gif", "a .gif"},      // only one
    {"\\61\r\n.gif", "a.gif"},     // CR LF counts as one
    {"\\000061x", "ax"},           // six digits at most
    {"\\0000611", "a1"},           // the seventh is text
    {"\\(x\\)", "(x)"},            // a byte stands for itself
    {"\\0", "\xEF\xBF\xBD"},       // NUL is U+FFFD
    {"\\D800", "\xEF\xBF\xBD"},    // so is a surrogate
    {"\\110000", "\xEF\xBF\xBD"},  // and a code point past Unicode
    {"\\10FFFF", "\xF4\x8F\xBF\xBF"},
    {"\\E9", "\xC3\xA9"},
    {"a\\\nb", "ab"},  // a line end continues the string
    {"a\\\r\nb", "ab"},
    {"a\\", "a\xEF\xBF\xBD"},    // a "\" at the end
    {"\\\xC3\xA9", "\xC3\xA9"},  // a character after "\" whole
};
INSTANTIATE_TEST_SUITE_P(Cases, CssUnescapeTable,
                         testing::ValuesIn(kUnescapeCases));

// The tokenizer and the URL reader read one escape alike: an escaped "url"
// is a url( token, and its value unescapes to the name.
TEST(CssScannerTest, EscapedUrlNameIsAUrlToken) {
  const std::string css = "a{background:\\75 rl(\\62 g.gif)} b{x:5url(no)}";
  std::vector<std::string> found;
  CssScanner(css).scan([&](std::size_t b, std::size_t e, Quote) {
    found.push_back(css_unescape(std::string_view(css).substr(b, e - b)));
  });
  EXPECT_EQ(found, std::vector<std::string>{"bg.gif"});
}

}  // namespace
}  // namespace veska::transfer
