// SURT keys and JSON strings of the WACZ index; the oracle test checks the
// keys of its fixture against warcio's.
#include "archive/index_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace veska::archive {
namespace {

struct SurtCase {
  std::string_view url;
  std::string_view key;
};

// Makes GoogleTest name a failing case by its URL.
void PrintTo(const SurtCase& c, std::ostream* os) { *os << c.url; }

// The rows pin the edges: a missing path becomes "/", an empty query vanishes, and a=1 stays
// before a=0 because only names are sorted. Address labels are reversed like any others, and URLs
// that are not http(s) are only lowered.
constexpr SurtCase kSurtCases[] = {
    {"http://www.example.com/", "com,example)/"},
    {"http://WWW.Example.COM/Docs/A.HTML", "com,example)/docs/a.html"},
    {"https://www2.example.com/a", "com,example)/a"},
    {"http://wwwx.example.com/", "com,example,wwwx)/"},  // not a www prefix
    {"http://www.example.com", "com,example)/"},
    {"http://example.com:8080/x", "com,example:8080)/x"},
    {"http://user:pw@example.com/x", "com,example)/x"},
    {"http://example.com/q?b=2&a=1&a=0", "com,example)/q?a=1&a=0&b=2"},
    {"http://example.com/q?", "com,example)/q"},
    {"http://example.com/p#frag", "com,example)/p"},
    {"http://127.0.0.1/", "1,0,0,127)/"},
    {"ftp://ftp.example.com/pub/", "ftp://ftp.example.com/pub/"},
    {"mailto:A@B", "mailto:a@b"},
};

class SurtTest : public testing::TestWithParam<SurtCase> {};

TEST_P(SurtTest, Key) { EXPECT_EQ(surt(GetParam().url), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(Urls, SurtTest, testing::ValuesIn(kSurtCases));

TEST(JsonStringTest, EscapesQuotesBackslashAndControls) {
  std::string out;
  // Ten bytes, each escape counting as one. The last two form a single UTF-8 character and must
  // come through unchanged, while 0x7f is escaped like the controls.
  append_json_string(out, std::string_view("a\"b\\c\n\x01\x7f\xc3\xa9", 10));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\u000a\\u0001\\u007f\xc3\xa9\"");
}

}  // namespace
}  // namespace veska::archive
