// Titles and status codes read from the bytes of cached objects.
#include "archive/page_facts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace veska::archive {
namespace {

// Checks page_title and http_status against tables of literal inputs, running each table row as a
// test of its own. A row reaches the test body through GetParam, and the comparison is on exact
// bytes, so escapes in the expected titles spell out UTF-8. One further test builds its page in a
// loop to check where an overlong title is cut.
struct TitleCase {
  std::string_view page;
  std::string_view title;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failing row is then shown by its page text.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.page; }

// References to 0, to a surrogate (D800) and past the last code point (1114112 is 0x110000) all
// expect U+FFFD. &#150; expects the windows-1252 dash U+2013.
constexpr TitleCase kTitleCases[] = {
    {"<html><head><title>Home</title></head>", "Home"},
    {"<TITLE>  Two\r\n\tlines  </TITLE>", "Two lines"},
    {"<Title lang=en>With attributes</tItLe >", "With attributes"},
    // windows-1252 bytes, and valid UTF-8 kept as it is.
    {"<title>Caf\xe9 \x93quoted\x94</title>",
     "Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"},
    {"<title>Caf\xc3\xa9</title>", "Caf\xc3\xa9"},
    {"<title>&amp;&lt;&gt;&quot;&nbsp;&#65;&#x42;&#150;&#0;&unknown;</title>",
     "&<>\"\xc2\xa0"
     "AB\xe2\x80\x93\xef\xbf\xbd&unknown;"},
    {"<title>a &amp b</title>", "a & b"},
    {"<title>&#xD800;&#1114112;</title>", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"<title>&#x20;a&#9;&#10;b&#xC;</title>",
     "a b"},  // references to spaces  // no semicolon, as browsers read it
    {"<title></title>", ""},
    {"<title>never closed", ""},
    {"<titles>not a title</titles><title>real</title>", "real"},
    {"<title", ""},
    {"no tags at all", ""},
    {"<TITLE>One</TITLE><TITLE>Two</TITLE>", "One"},
};

class PageTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(PageTitleTest, ReadsTheFirstTitle) {
  EXPECT_EQ(page_title(GetParam().page), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTitleTest, testing::ValuesIn(kTitleCases));

TEST(PageTitleTest, LongTitlesAreCutOnACharacterBoundary) {
  std::string page = "<title>";
  for (int i = 0; i < 600; ++i) page += "\xe9 ";  // two bytes, then a space
  page += "</title>";
  const std::string title = page_title(page);
  EXPECT_LE(title.size(), kMaxTitle);
  // With three bytes to each pair, only one length from 996 to 1000 can end in a whole character
  // without a trailing space: 332 * 3 + 2 = 998.
  EXPECT_GE(title.size(), kMaxTitle - 4);
  EXPECT_NE(title.back(), ' ');
  EXPECT_EQ(title.substr(title.size() - 2), "\xc3\xa9");
}

struct StatusCase {
  std::string_view headers;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.headers; }

// The code must have exactly three digits, so 20 and 2000 both give 0, but the line may end right
// after it.
constexpr StatusCase kStatusCases[] = {
    {"HTTP/1.0 200 OK\r\n", 200},
    {"HTTP/1.1 404 Not Found\r\nServer: x\r\n", 404},
    {"HTTP/1.0 304\r\n", 304},
    {"HTTP/1.0 200", 200},
    {"HTTP/1.0 20 OK\r\n", 0},
    {"HTTP/1.0 2000 OK\r\n", 0},
    {"HTTP/ 200 OK\r\n", 0},
    {"http/1.0 200 OK\r\n", 0},
    {"Content-Type: text/html\r\n", 0},
    {"", 0},
};

class HttpStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(HttpStatusTest, ReadsTheStatusLine) {
  EXPECT_EQ(http_status(GetParam().headers), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Headers, HttpStatusTest,
                         testing::ValuesIn(kStatusCases));

}  // namespace
}  // namespace veska::archive
