// Lexical path resolution, as the run report uses it for link targets.
#include "run/report.h"

#include <gtest/gtest.h>

namespace veska::run {
namespace {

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

}  // namespace
}  // namespace veska::run
