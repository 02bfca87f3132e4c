// Tests of map_url: the example table, the edge cases of hosts, separators,
// fragments and the directory rule, the slot limit, reuse of a result, and
// a small-alphabet check of what every result must satisfy.
#include "naming/map_url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "naming/dos_name.h"

// Counts every allocation of the test binary, so a test can show that a
// reused result is filled without one. Out of line, so the compiler does not
// pair a free() with an inlined operator new and warn about the mismatch.
namespace {
long allocation_count = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocation_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace veska::naming {
namespace {

// Slots 0 to last_component, each in brackets: "[http:][EXAMPLE][]".
std::string rendered(const MappedUrl& m) {
  std::string s;
  for (int i = 0; i <= m.last_component; ++i) {
    s += '[';
    s += m.component_table[static_cast<std::size_t>(i)];
    s += ']';
  }
  return s;
}

bool slots_after_last_are_empty(const MappedUrl& m) {
  for (int i = m.last_component + 1; i < kSlots; ++i) {
    if (!m.component_table[static_cast<std::size_t>(i)].empty()) return false;
  }
  return true;
}

struct UrlCase {
  std::string_view url;
  std::string_view dir_links;  // each digit a DIRLINK value giving this row
  std::string_view slots;
  int last_component;
  std::string_view fragment;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.url)) << " DIRLINK "
      << c.dir_links << " -> " << c.slots;
}

void expect_row(const UrlCase& c) {
  for (const char d : c.dir_links) {
    const int dir_link = d - '0';
    SCOPED_TRACE("DIRLINK " + std::to_string(dir_link));
    const MappedUrl m = map_url(c.url, 3, dir_link);
    EXPECT_EQ(rendered(m), c.slots);
    EXPECT_EQ(m.last_component, c.last_component);
    EXPECT_EQ(m.fragment, c.fragment);
    EXPECT_TRUE(slots_after_last_are_empty(m));
  }
}

// SEPPOS 3; "01" is a row that DIRLINK 1 and 0 give alike.
constexpr UrlCase kExamples[] = {
    {"http://www.example.com/docs/intro.html", "01",
     "[http:][EXAMPLE][DOCS][INTRO.HTM]", 3, ""},
    {"http://www.example.com", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://example.com/", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://example.com/docs/", "01", "[http:][EXAMPLE][DOCS][INDEX.HTM]", 3,
     ""},
    {"intro.html#part2", "01", "[INTRO.HTM]", 0, "#part2"},
    {"http://example.com#top", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, "#top"},
    {"../images/logo.gif", "01", "[..][IMAGES][LOGO.GIF]", 2, ""},
    {"/images/logo.gif", "01", "[][IMAGES][LOGO.GIF]", 2, ""},
    {"http://example.com/cgi-bin/search.cgi", "1",
     "[http:][EXAMPLE][CGI-BIN][SEARCH.CGI][INDEX.HTM]", 4, ""},
    {"http://example.com/cgi-bin/search.cgi", "0",
     "[http:][EXAMPLE][CGI-BIN][SEARCH.CGI]", 3, ""},
    {"docs/latest", "1", "[DOCS][LATEST][INDEX.HTM]", 2, ""},
    {"docs/latest", "0", "[DOCS][LATEST]", 1, ""},
    {"ftp://ftp.example.com/pub/file.tar.gz", "01",
     "[ftp:][FTP][PUB][FILE_TAR.GZ]", 3, ""},
    {"http://www.example.com/#top", "1", "[http:][EXAMPLE][][INDEX.HTM]", 3,
     "#top"},
    {"http://www.example.com/#top", "0", "[http:][EXAMPLE][]", 2, "#top"},
};

class MapUrlTable : public testing::TestWithParam<UrlCase> {};

TEST_P(MapUrlTable, FillsSlots) { expect_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Examples, MapUrlTable, testing::ValuesIn(kExamples));

constexpr UrlCase kHosts[] = {
    // A port stays only on a host without a ".".
    {"http://example.com:81/", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://localhost:81/x.html", "01", "[http:][LOCST_81][X.HTM]", 2, ""},
    {"http://localhost:81", "01", "[http:][LOCST_81][INDEX.HTM]", 2, ""},
    // "www" counts in small letters and at the start only.
    {"http://www2.example.com/", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://WWW.EXAMPLE.COM/", "01", "[http:][WWW][INDEX.HTM]", 2, ""},
    {"http://Www.example.com/", "01", "[http:][WWW][INDEX.HTM]", 2, ""},
    {"http://xwww.example.com/", "01", "[http:][XWWW][INDEX.HTM]", 2, ""},
    {"http://www/", "01", "[http:][WWW][INDEX.HTM]", 2, ""},
    {"http://wwwexample/", "01", "[http:][WWWAMPLE][INDEX.HTM]", 2, ""},
    {"http://192.0.2.7/", "01", "[http:][192][INDEX.HTM]", 2, ""},
    {"http://example.org/", "01", "[http:][EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://www.informatics.example.com/", "01",
     "[http:][INFATICS][INDEX.HTM]", 2, ""},
    // A run of leading dots stays; the cut falls at the first "." after it.
    {"http://.example.com/", "01", "[http:][_EXAMPLE][INDEX.HTM]", 2, ""},
    {"http://..example.com/", "01", "[http:][_.EXA][INDEX.HTM]", 2, ""},
    {"http://.../", "01", "[http:][__][INDEX.HTM]", 2, ""},
    // An empty host: the first path piece is reduced in its place.
    {"http:///a.b.c/x.html", "01", "[http:][A][X.HTM]", 2, ""},
    // The scheme stays as written.
    {"HTTP://x.y/", "01", "[HTTP:][X][INDEX.HTM]", 2, ""},
    {"ftp:", "1", "[ftp:][INDEX.HTM]", 1, ""},
    {"ftp:", "0", "[ftp:]", 0, ""},
    // The INDEX.HTM of the trailing "/" stands in the host's slot and is
    // reduced, then a bare scheme and host get INDEX.HTM again.
    {"http://", "01", "[http:][INDEX][INDEX.HTM]", 2, ""},
    // "//" starts a root link, not a scheme: the host is a plain name.
    {"//example.com/x.html", "01", "[][EXAMPLE.COM][X.HTM]", 2, ""},
    {"//www.example.com/", "01", "[][WWWAMPLE.COM][INDEX.HTM]", 2, ""},
};

INSTANTIATE_TEST_SUITE_P(Hosts, MapUrlTable, testing::ValuesIn(kHosts));

constexpr UrlCase kPaths[] = {
    // Only "/" counts as the first or last character.
    {"\\images\\logo.gif", "01", "[IMAGES][LOGO.GIF]", 1, ""},
    {"docs\\", "0", "[DOCS]", 0, ""},
    {"docs\\", "1", "[DOCS][INDEX.HTM]", 1, ""},
    {"/", "01", "[][INDEX.HTM]", 1, ""},
    {"a//b.html", "01", "[A][B.HTM]", 1, ""},
    {"a\\/\\b.html", "01", "[A][B.HTM]", 1, ""},
    // Only the last slot gives up a fragment, from its first "#".
    {"a#b/x.html", "01", "[A#B][X.HTM]", 1, ""},
    {"x.html#a#B", "01", "[X.HTM]", 0, "#a#B"},
    {"docs/#top", "1", "[DOCS][][INDEX.HTM]", 2, "#top"},
    {"docs/#top", "0", "[DOCS][]", 1, "#top"},
    {"#top", "1", "[][INDEX.HTM]", 1, "#top"},
    {"#top", "0", "[]", 0, "#top"},
    {"a#b/", "01", "[A#B][INDEX.HTM]", 1, ""},
    {"..", "1", "[..][INDEX.HTM]", 1, ""},
    {"..", "0", "[..]", 0, ""},
    // A query is cut with the extension.
    {"search.cgi?q=dos", "1", "[SEARCH.CGI][INDEX.HTM]", 1, ""},
    {"search.cgi?q=dos", "0", "[SEARCH.CGI]", 0, ""},
    {"page.html?a=b#c", "01", "[PAGE.HTM]", 0, "#c"},
    {"page.htm", "01", "[PAGE.HTM]", 0, ""},
    // "." names the current directory and leaves no slot.
    {".", "01", "[INDEX.HTM]", 0, ""},
    {"./", "01", "[INDEX.HTM]", 0, ""},
    {".\\", "01", "[INDEX.HTM]", 0, ""},
    {"./././", "01", "[INDEX.HTM]", 0, ""},
    {"./timers.html", "01", "[TIMERS.HTM]", 0, ""},
    {"a/./b.gif", "01", "[A][B.GIF]", 1, ""},
    {"./../x.gif", "01", "[..][X.GIF]", 1, ""},
    {"/./x.gif", "01", "[][X.GIF]", 1, ""},
    {".x/y.gif", "01", "[_X][Y.GIF]", 1, ""},
    // The last-character rule still sees the URL's own last character.
    {"/.", "0", "[]", 0, ""},
    {"/.", "1", "[][INDEX.HTM]", 1, ""},
    // Nothing to put in a slot.
    {"", "01", "", -1, ""},
    {"\\", "01", "", -1, ""},
    {"\\\\\\", "01", "", -1, ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, MapUrlTable, testing::ValuesIn(kPaths));

TEST(MapUrl, EveryKnownExtensionMarksAFile) {
  for (const std::string_view extension : known_extensions()) {
    std::string url = "x.";
    for (const char c : extension) {
      const auto b = static_cast<unsigned char>(c);
      url += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    }
    EXPECT_EQ(map_url(url, 3, 1).last_component, 0) << url;
  }
  // Near misses: each begins or ends like a known extension.
  for (const std::string_view url :
       {"x.cgi", "x.qtx", "x.aux", "x.zz", "x.h", "x.1s", "x.", "x", ".gif"}) {
    EXPECT_EQ(map_url(url, 3, 1).last_component, 1) << url;
  }
}

TEST(MapUrl, DirectoryRuleOnlyForDirlinkExactlyOne) {
  for (const int dir_link : {-32768, -1, 0, 2, 3, 32767}) {
    EXPECT_EQ(rendered(map_url("docs/latest", 3, dir_link)), "[DOCS][LATEST]")
        << dir_link;
  }
}

TEST(MapUrl, SepPosReachesEveryConvertedSlot) {
  EXPECT_EQ(
      rendered(map_url("http://www.informatics.org/abcdefghij/x.gif", 0, 1)),
      "[http:][ORMATICS][CDEFGHIJ][X.GIF]");
  EXPECT_EQ(rendered(map_url("abcdefghij.gif", 8, 1)), "[ABCDEFGH.GIF]");
}

// n pieces "d1/d2/..." with the given start and end.
std::string many_pieces(int n, std::string_view start, std::string_view end) {
  std::string url(start);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) url += '/';
    url += 'd' + std::to_string(i);
  }
  url += end;
  return url;
}

std::string expected_slots(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) s += "[D" + std::to_string(i) + "]";
  return s;
}

TEST(MapUrl, NineteenPiecesFillSlotsUpToEighteen) {
  const MappedUrl m = map_url(many_pieces(19, "", "/"), 3, 0);
  EXPECT_EQ(m.last_component, 19);
  EXPECT_EQ(rendered(m), expected_slots(1, 19) + "[INDEX.HTM]");
}

TEST(MapUrl, LaterPiecesReplaceSlotEighteen) {
  // Piece 19 gives way to piece 20, which is the last.
  MappedUrl m = map_url(many_pieces(20, "", ""), 3, 1);
  EXPECT_EQ(m.last_component, 19);
  EXPECT_EQ(rendered(m), expected_slots(1, 18) + "[D20][INDEX.HTM]");

  m = map_url(many_pieces(40, "/", "/"), 3, 1);
  EXPECT_EQ(m.last_component, 19);
  EXPECT_EQ(rendered(m), "[]" + expected_slots(1, 17) + "[D40][INDEX.HTM]");

  m = map_url(many_pieces(40, "http://www.example.com/", "/x.gif#f"), 3, 1);
  EXPECT_EQ(m.last_component, 18);
  EXPECT_EQ(rendered(m),
            "[http:][EXAMPLE]" + expected_slots(1, 16) + "[X.GIF]");
  EXPECT_EQ(m.fragment, "#f");

  // The same URL gives the same slots into a used result.
  MappedUrl again = map_url("a/b/c", 3, 1);
  map_url(many_pieces(40, "http://www.example.com/", "/x.gif#f"), 3, 1, again);
  EXPECT_EQ(again.component_table, m.component_table);
}

TEST(MapUrl, ReusedResultKeepsNothingOfEarlierCall) {
  MappedUrl m;
  map_url("http://www.example.com/a/b/c/d.html#frag", 3, 1, m);
  ASSERT_EQ(m.last_component, 5);

  map_url("", 3, 1, m);
  EXPECT_EQ(m.last_component, -1);
  EXPECT_TRUE(m.fragment.empty());
  EXPECT_TRUE(slots_after_last_are_empty(m));

  map_url("http://x.org/p/q/r.gif#f", 3, 1, m);
  map_url("\\\\", 3, 1, m);
  EXPECT_EQ(m.last_component, -1);
  EXPECT_TRUE(m.fragment.empty());
  EXPECT_TRUE(slots_after_last_are_empty(m));

  map_url("http://x.org/p/q/r.gif#f", 3, 1, m);
  map_url("y.gif", 3, 1, m);
  EXPECT_EQ(rendered(m), "[Y.GIF]");
  EXPECT_TRUE(m.fragment.empty());
  EXPECT_TRUE(slots_after_last_are_empty(m));
}

TEST(MapUrl, ReusedResultDoesNotAllocate) {
  constexpr std::string_view kUrl =
      "http://www.example.com/docs/reference/library/containers/"
      "unordered_map/operator_at.html#Parameters";
  MappedUrl m;
  map_url(kUrl, 3, 1, m);
  map_url("docs/latest/", 3, 1, m);
  const long before = allocation_count;
  for (int i = 0; i < 100; ++i) {
    map_url(kUrl, 3, 1, m);
    map_url("../images/logo.gif", 3, 1, m);
  }
  EXPECT_EQ(allocation_count, before);
}

// Every URL of up to five bytes from a small alphabet, alone and behind a
// scheme and "www" host, mapped both into a fresh result and into one last
// used for the previous URL.
TEST(MapUrl, PropertiesOverSmallAlphabet) {
  constexpr std::string_view kAlphabet = "a./\\#:w";
  constexpr std::size_t kMaxLength = 5;
  MappedUrl reused;
  std::string s;
  std::size_t digits[kMaxLength] = {};
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    for (std::size_t& d : digits) d = 0;
    for (;;) {
      s.clear();
      for (std::size_t i = 0; i < length; ++i) s += kAlphabet[digits[i]];
      for (const std::string& url : {s, "h://www" + s}) {
        for (const int dir_link : {0, 1}) {
          SCOPED_TRACE(testing::PrintToString(url) + " DIRLINK " +
                       std::to_string(dir_link));
          const MappedUrl fresh = map_url(url, 3, dir_link);
          map_url(url, 3, dir_link, reused);
          ASSERT_EQ(reused.component_table, fresh.component_table);
          ASSERT_EQ(reused.last_component, fresh.last_component);
          ASSERT_EQ(reused.fragment, fresh.fragment);

          ASSERT_GE(fresh.last_component, -1);
          ASSERT_LT(fresh.last_component, kSlots);
          ASSERT_TRUE(slots_after_last_are_empty(fresh));
          ASSERT_TRUE(fresh.fragment.empty() || fresh.fragment[0] == '#');
          if (fresh.last_component < 0) {
            ASSERT_TRUE(fresh.fragment.empty());
            continue;
          }
          // Every slot but a scheme is a finished DOS name.
          for (int i = 0; i <= fresh.last_component; ++i) {
            const std::string& slot =
                fresh.component_table[static_cast<std::size_t>(i)];
            if (i == 0 && !slot.empty() && slot.back() == ':') continue;
            std::string again = slot;
            dos_name(again, 3);
            ASSERT_EQ(again, slot) << "slot " << i;
          }
          if (dir_link == 1) {
            const std::string& last =
                fresh.component_table[static_cast<std::size_t>(
                    fresh.last_component)];
            const std::size_t dot = last.find('.');
            ASSERT_NE(dot, std::string::npos) << last;
            const std::string_view extension =
                std::string_view(last).substr(dot + 1);
            ASSERT_NE(std::find(known_extensions().begin(),
                                known_extensions().end(), extension),
                      known_extensions().end())
                << last;
          }
        }
      }
      std::size_t i = 0;
      while (i < length && ++digits[i] == kAlphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

}  // namespace
}  // namespace veska::naming

namespace veska::naming {
namespace {

TEST(IndexBelowNameTest, OnlyTheDirectoryRuleBelowARealName) {
  struct Case {
    const char* url;
    bool below;
  };
  constexpr Case kCases[] = {
      {"http://h/search.cgi?q=1", true},
      {"http://h/docs", true},
      {"docs/latest", true},
      {"http://h/docs/", false},  // the trailing "/" names the folder
      {"http://h", false},        // the host's own page
      {"http://h/docs/#top", false},
      {"http://h/a/..", false},
      {"http://h/a.html", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(map_url(c.url, 3, 1).index_below_name, c.below) << c.url;
    EXPECT_FALSE(map_url(c.url, 3, 0).index_below_name) << c.url;
  }
}

}  // namespace
}  // namespace veska::naming
