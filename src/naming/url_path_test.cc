// URL escaping of local names and lexical path resolution.
#include "naming/url_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace veska::naming {
namespace {

// Checks normalising, escaping and scheme detection against tables of inputs and expected results,
// and is_normal_path against normalize_path. The tables mix ordinary values with edge cases such
// as the empty string, and a failing row prints its input. The last test generates its paths and
// takes normalize_path as the reference, so it shows that the two agree, while the first test pins
// down what normalize_path gives.
TEST(NormalizePathTest, ResolvesLikeABrowser) {
  struct Case {
    const char* in;
    const char* out;
  };
  constexpr Case kCases[] = {
      {"/w/H/A/../B.HTM", "/w/H/B.HTM"},
      {"/w/H//INDEX.HTM", "/w/H/INDEX.HTM"},
      {"/w/./H/", "/w/H"},
      {"/../../x", "/x"},  // never above the root
      {"a/../../b", "../b"},
      {"", "."},
      {"/", "/"},
  };
  for (const Case& c : kCases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(AppendUrlEscapedTest, PathAndFragment) {
  struct Case {
    const char* in;
    UrlPart part;
    const char* out;
  };
  constexpr Case kCases[] = {
      {"MY%0FILE.HTM", UrlPart::kPath, "MY%250FILE.HTM"},
      {"WHAT#.HTM", UrlPart::kPath, "WHAT%23.HTM"},
      {"A?B", UrlPart::kPath, "A%3FB"},
      {"A?B#C%", UrlPart::kFragment, "A?B%23C%25"},
      {"plain", UrlPart::kFragment, "plain"},
      {"", UrlPart::kPath, ""},
  };
  for (const Case& c : kCases) {
    // Text already in the string must survive, which shows that the function appends rather than
    // assigns.
    std::string out = "x";
    append_url_escaped(out, c.in, c.part);
    EXPECT_EQ(out, std::string("x") + c.out) << c.in;
  }
}

TEST(IsHostlessSchemeTest, SchemesThatNameNoHost) {
  struct Case {
    const char* value;
    bool hostless;
  };
  // The false rows fail for different reasons: a slash or backslash after the colon, a one-letter
  // scheme, a bad character in the name, or no scheme at all.
  constexpr Case kCases[] = {
      {"mailto:joe@x.org", true},
      {"news:comp.lang.c", true},
      {"javascript:history.back()", true},
      {"telnet:host", true},
      {"x-y.z+1:a", true},
      {"mailto:", true},
      {"http://h/a.html", false},
      {"http:\\\\h\\a.html", false},
      {"ftp:/x", false},
      {"c:x.gif", false},  // a DOS drive
      {"c:\\x.gif", false},
      {"1a:b", false},
      {"a b:c", false},
      {"intro.html", false},
      {":x", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(is_hostless_scheme(c.value), c.hostless) << c.value;
  }
}

}  // namespace
// Every path of up to seven characters over "/", "." and "a": told normal
// exactly when normalize_path gives it back.
TEST(IsNormalPathTest, AgreesWithNormalizePathOnEverySmallPath) {
  constexpr std::string_view kAlphabet = "/.a";
  std::vector<std::string> paths = {""};
  for (std::size_t start = 0, length = 0; length < 7; ++length) {
    // Each round extends only the paths of the round before, those in [start, stop). The end is
    // fixed first because the vector grows meanwhile; seven rounds give 1 + 3 + ... + 2187 = 3280
    // paths.
    const std::size_t stop = paths.size();
    for (std::size_t k = start; k < stop; ++k) {
      for (char c : kAlphabet) paths.push_back(paths[k] + c);
    }
    start = stop;
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(is_normal_path(path), normalize_path(path) == path) << path;
  }
}

}  // namespace veska::naming
