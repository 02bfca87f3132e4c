// The RESOLVE rewriter read window by window against the same rewriter over
// the whole page at once: every page, every window size, the same bytes and
// the same links reported.
#include "transfer/resolve_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench/html_corpus.h"
#include "tests/temp_dir.h"
#include "transfer/html_links.h"

namespace veska::transfer {
namespace {

// What one conversion gives: the page and what it told the caller.
struct Result {
  std::string page;
  std::vector<LocalLink> links;
  std::vector<std::string> sheets;
  int restarts = 0;  // times the page was converted again from its start
};

Result convert(std::string_view page, bool sheet, std::size_t window) {
  static const naming::ParsedUrl kUrl =
      naming::parse_url("http://www.example.com/docs/a/page.html");
  static const std::string kFound = "EXAMPLE/DOCS/B/PAGE.HTM";
  static const std::string kSheet = "EXAMPLE/DOCS/B/SHEET.CSS";
  Result result;
  ResolveContext ctx;
  ctx.page_url = &kUrl.url;
  ctx.page_local = "EXAMPLE/DOCS/A/PAGE.HTM";
  // About every other link names a cached object, every third a sheet.
  ctx.find = [](std::string_view url) {
    return url.size() % 2 == 0 ? &kFound : nullptr;
  };
  ctx.find_sheet = [](std::string_view url) {
    return url.size() % 3 == 0 ? &kSheet : nullptr;
  };
  ctx.rewritten_links = [&result](LocalLink link) {
    result.links.push_back(std::move(link));
  };
  ctx.restarted = [&result] {
    result.links.clear();
    ++result.restarts;
  };
  ctx.sheets_used = &result.sheets;
  ctx.sheet = sheet;
  result.page = resolve_links(page, ctx, window);
  return result;
}

// Fails naming the first window size whose output differs from the whole
// page's.
void expect_windows_agree(std::string_view page, bool sheet,
                          const std::vector<std::size_t>& windows) {
  const Result whole = convert(page, sheet, std::string_view::npos);
  for (std::size_t window : windows) {
    const Result windowed = convert(page, sheet, window);
    ASSERT_EQ(windowed.page, whole.page) << "window " << window;
    ASSERT_EQ(windowed.links, whole.links) << "window " << window;
    ASSERT_EQ(windowed.sheets, whole.sheets) << "window " << window;
  }
}

std::string read_bytes(const std::string& path) {
  std::string data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
    data.append(block, n);
  }
  std::fclose(f);
  return data;
}

std::vector<std::size_t> every_window(std::size_t last) {
  std::vector<std::size_t> windows;
  for (std::size_t w = 1; w <= last; ++w) windows.push_back(w);
  return windows;
}

struct PageCase {
  std::string_view name;
  std::string_view page;
  bool sheet = false;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Each a few hundred bytes, so that every window size up to past its end
// puts a boundary at every byte of every construct.
constexpr PageCase kPages[] = {
    {"links",
     "<HTML><A HREF=\"a.html\">a</A> <IMG SRC=b.gif LOWSRC='l.gif'>"
     "<A HREF='c.html#f'>c</A><a href=d.html>d</a><BODY "
     "BACKGROUND=bg.gif><FORM ACTION=/cgi-bin/f?x=1&amp;y=2>"},
    {"base late",
     "<A HREF=before.html>b</A> text text text text text text text text "
     "text text text text text text text text text text text text text "
     "<BASE HREF=\"http://other.example.com/dir/\"><A HREF=after.html>a</A>"
     "<BASE HREF=second/><A HREF=x.html>x</A>"},
    {"base of no value",
     "<A HREF=a.html>a</A>                   <BASE HREF>"
     "<A HREF=b.html>b</A><BASE HREF=\"http://o.com/\">"},
    {"comments",
     "<!-- <A HREF=hidden.html> --> <!--> <A HREF=x1.html> <!---> "
     "<!-- a -- b --!> <A HREF=x2.html> <!DOCTYPE html> <?xml x?> </> "
     "</a href='>'> <A HREF=x3.html> a < b <3 <"},
    {"scripts",
     "<SCRIPT>document.write('<A HREF=\"w.html\">w</A>' + \"<IMG SRC=\" + "
     "'i.gif>'); if (a<b) x(\"</SCRIPT\");</SCRIPT><A HREF=after.html>"
     "<script><!-- <script> </script> <A HREF=no.html> --></script>"
     "<A HREF=y.html><script>document.writeln(\"<FRAME SRC='f.html'>\")"
     "</script>"},
    {"styles",
     "<STYLE>body { background: url(bg.gif) } /* url(no.gif) */ @import "
     "\"x.css\"; p { x: url( \"q.gif\" ) }</STYLE><P STYLE=\"background:"
     "url('s.gif')\">p</P><DIV STYLE='a:url(&quot;e.gif&quot;)'>"
     "<LINK REL=\"Alternate StyleSheet\" HREF=sheet.css><LINK REL=icon "
     "HREF=icon.ico><LINK REL=stylesheet HREF=abc.css>"},
    {"refresh and raw text",
     "<META HTTP-EQUIV=\"refresh\" CONTENT=\"5; URL='next.html'\">"
     "<TITLE><A HREF=no1.html></TITLE><TEXTAREA><A HREF=no2.html>"
     "</TEXTAREA ><XMP><A HREF=no3.html></XMP><IFRAME SRC=i.html>"
     "<A HREF=no4.html></IFRAME><A HREF=yes.html><META HTTP-EQUIV=REFRESH "
     "CONTENT=0,url=&#110;ext2.html>"},
    {"encoded",
     "<META CHARSET=utf-8><A HREF=\"caf\xC3\xA9.html?q=\xC3\xA9\">"
     "<A HREF=\"&eacute;&#233;&#x263A;.html?&#9786;\">"},
    {"plaintext at last",
     "<A HREF=a.html>a</A>  <PLAINTEXT><A HREF=b.html>"
     "</PLAINTEXT><A HREF=c.html>"},
    // No base: the BASE is text.
    {"plaintext before base",
     "<A HREF=a.html>a</A><PLAINTEXT>                                     "
     "                                      <BASE HREF=\"http://o.com/\">"},
    {"cut off at the end",
     "<A HREF=a.html>a</A> <A HREF=\"b.html\" <IMG "
     "SRC=\"cut.gif"},
    {"cut off script",
     "<A HREF=a.html><SCRIPT>document.write('<A "
     "HREF=w.html>'); <!-- <A HREF=x.html>"},
    // Comments, bogus comments and the text of TITLE and the like run
    // past windows without being held: what ends them, and near misses,
    // at every boundary.
    {"long comments",
     "<A HREF=a.html><!-- a comment with <A HREF=no1.html> - -- - ->  -!> "
     "--!-> --! > -- > -->x<A HREF=b.html><!-- x --!><A HREF=c.html>"
     "<!--><A HREF=d.html><!---><A HREF=e.html><!----><A HREF=f.html>"
     "<!-- ---> <A HREF=g.html><!-- ---!> <A HREF=h.html><!-- --!--> "
     "<A HREF=i.html><!-- ----!><A HREF=j.html>"},
    {"bogus comments",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><A "
     "HREF=a.html><!DOCTYPE x \">\"<A HREF=b.html> <?xml version=\"1.0\"?> "
     "<A HREF=c.html></ not a tag <A HREF=no.html>><A HREF=d.html>"
     "<![CDATA[ <A HREF=no2.html> ]]><A HREF=e.html></#x><A HREF=f.html>"
     "<!x><!><A HREF=g.html><!-x-><A HREF=h.html>"},
    {"long raw text",
     "<TITLE STYLE='background: url(t.gif)'>A title <A HREF=no1.html> "
     "</TITL </title2> </titlex </ title> </TiTlE >"
     "<A HREF=a.html><TEXTAREA NAME=t><A HREF=no2.html></textarea/>"
     "<A HREF=b.html><XMP></XMP <A HREF=no3.html></XMP\t><A HREF=c.html>"
     "<IFRAME SRC=i.html><A HREF=no4.html></IFRAME attr='>'><A HREF=d.html>"
     "<NOEMBED><A HREF=no5.html></NOEMBEDS></NOEMBED><A HREF=e.html>"
     "<NOFRAMES></NOFRAME><A HREF=no6.html></noframes><A HREF=f.html>"
     "<title></title><A HREF=g.html>"},
    {"sheet",
     "@charset \"utf-8\"; @import url(a.css); @import 'b.css' "
     "screen; /* url(no.gif) */ p { background: url(bg.gif) } "
     "q { x: url( 'q gif' ) u\\72l(esc.gif) 5url(no.gif) } "
     "#url(no2.gif) a:url(\"d.gif\") url(bad( x) url(\\29.gif)",
     true},
    {"sheet cut off", "p { background: url(bg.gif) } /* url(no.gif)", true},
};

class WindowedTest : public testing::TestWithParam<PageCase> {};

TEST_P(WindowedTest, EveryWindowGivesTheWholePagesOutput) {
  const PageCase& c = GetParam();
  expect_windows_agree(c.page, c.sheet, every_window(c.page.size() + 80));
}

INSTANTIATE_TEST_SUITE_P(Pages, WindowedTest, testing::ValuesIn(kPages));

// All the constructs in one page, after padding of every length below a
// window: every construct meets every boundary of a window of the size at
// which a scan holds the most.
TEST(WindowedPages, PaddedPagesAgree) {
  std::string all;
  for (const PageCase& c : kPages) {
    if (!c.sheet && c.name.find("cut") == std::string_view::npos &&
        c.name.find("plaintext") == std::string_view::npos) {
      all += c.page;
    }
  }
  constexpr std::size_t kWindow = 2 * kWindowMargin + 1;
  for (std::size_t pad = 0; pad <= kWindow; ++pad) {
    const std::string page = std::string(pad, ' ') + all;
    ASSERT_NO_FATAL_FAILURE(
        expect_windows_agree(page, false, {kWindow, kWindow + 37}))
        << "pad " << pad;
  }
}

// Comments, bogus comments and raw text elements, which windows pass
// through without holding them however long. Filler of every length moves
// what ends one (and the near misses before it) over every byte of a
// window's edge, which inside it falls where the last window left off
// whatever the bytes; text of every length before one with no filler moves
// all of it over the first window's edge.
struct LongCase {
  std::string_view name;
  std::string_view open;   // before the filler
  std::string_view close;  // after it
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

constexpr LongCase kLongCases[] = {
    {"comment", "<!--", "-->"},
    {"comment closed by --!>", "<!--", "--!>"},
    {"comment near misses", "<!-- ", "--!-> --! > -- > - -> --->"},
    {"comment of dashes", "<!--", "----!>"},
    // With no filler "<!-->" and "<!--->", which end at once.
    {"comment closed by >", "<!--", ">"},
    {"comment closed by ->", "<!--", "->"},
    {"comment open at the end", "<!--", "--"},
    {"doctype", "<!DOCTYPE HTML PUBLIC \"", "\">"},
    {"processing instruction", "<?xml ", "?>"},
    {"end tag of no letter", "</ ", ">"},
    {"bogus comment open at the end", "<!x", ""},
    {"title", "<TITLE STYLE=\"background: url(t.gif)\">", "</TITLE>"},
    {"end tag in another case", "<title>", "</TiTlE\t>"},
    {"near misses of the end tag", "<TITLE>",
     "</TITL </TITLEX </title2 </title>"},
    {"textarea", "<TEXTAREA NAME=t>", "</textarea/>"},
    {"end tag with a quoted >", "<XMP>", "</XMP a='>'>"},
    {"iframe", "<IFRAME SRC=i.html>", "</IFRAME>"},
    {"noembed", "<NOEMBED>", "</NOEMBED>"},
    {"noframes", "<NOFRAMES>", "</NOFRAMES >"},
    {"raw text open at the end", "<TITLE>", "</TITLE"},
    {"end tag open at the end", "<XMP>", "</XMP a='>"},
    // Held whole, as their text is read for links.
    {"script", "<SCRIPT>", "</SCRIPT>"},
    {"style", "<STYLE>", "</STYLE>"},
};

class LongConstructTest : public testing::TestWithParam<LongCase> {};

TEST_P(LongConstructTest, EveryEdgeGivesTheWholePagesOutput) {
  const LongCase& c = GetParam();
  // "-", "<" and "/" but no ">": nothing that ends any of them.
  constexpr std::string_view kFiller = "ab - c < d </e f";
  std::string filler;
  while (filler.size() < 300) filler += kFiller;
  // The element with filler inside, or with text before it.
  auto page_of = [&c](std::string_view inside, std::size_t before) {
    std::string page = "<A HREF=a.html>";
    page.append(before, ' ');
    page.append(c.open);
    page.append(inside);
    page.append(c.close);
    page.append("<A HREF=b.html><!-- x -->");
    return page;
  };
  for (std::size_t length = 0; length <= filler.size(); ++length) {
    for (const std::string& page :
         {page_of(std::string_view(filler).substr(0, length), 0),
          page_of({}, length)}) {
      ASSERT_NO_FATAL_FAILURE(
          expect_windows_agree(page, false, {1, 7, 64, 65, 70, 100, 151}))
          << "length " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, LongConstructTest,
                         testing::ValuesIn(kLongCases));

TEST(WindowedPages, CorpusAgrees) {
  for (bench::Density density :
       {bench::Density::kDense, bench::Density::kTypical}) {
    const std::string corpus = bench::make_html_corpus(256 << 10, density);
    expect_windows_agree(corpus, false, {97, 1000, 4096, 65536});
    // A BASE at its end starts the page over from the last window.
    expect_windows_agree(corpus + "<BASE HREF=\"http://b.example.com/x/\">",
                         false, {1000, 65536});
  }
}

// A page is read once, and again from its start only when a BASE after
// its first window sets another base than the page's URL.
struct RestartCase {
  std::string_view name;
  std::string_view page;
  int restarts;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

constexpr RestartCase kRestarts[] = {
    {"no base", "<A HREF=a.html>a</A>", 0},
    {"base first", "<BASE HREF=\"http://o.com/\"><A HREF=a.html>a</A>", 0},
    {"base late", "<A HREF=a.html>a</A><BASE HREF=\"http://o.com/\">", 1},
    {"two bases late",
     "<A HREF=a.html>a</A><BASE HREF=\"http://o.com/\"><BASE HREF=x/>", 1},
    {"base late of no value", "<A HREF=a.html>a</A><BASE HREF>", 0},
    // The page's own URL, written otherwise: the base stays.
    {"base late of the page",
     "<A HREF=a.html>a</A><BASE HREF=\"HTTP://www.example.com:80/docs/a/"
     "page.html\">",
     0},
    {"base late that does not parse",
     "<A HREF=a.html>a</A><BASE HREF=\"http://a b/\">", 0},
    {"base in a script's write",
     "<A HREF=a.html>a</A><SCRIPT>document.write('<BASE "
     "HREF=\"http://o.com/\">')</SCRIPT>",
     0},
};

class RestartTest : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartTest, OnlyALateBaseStartsThePageOver) {
  const RestartCase& c = GetParam();
  // Padding puts the BASE after the first window.
  const std::string page = std::string(c.page.substr(0, 20)) +
                           std::string(300, ' ') +
                           std::string(c.page.substr(20));
  const Result whole = convert(page, false, std::string_view::npos);
  const Result windowed = convert(page, false, 100);
  EXPECT_EQ(windowed.restarts, c.restarts);
  EXPECT_EQ(windowed.page, whole.page);
  EXPECT_EQ(windowed.links, whole.links);
  EXPECT_EQ(whole.restarts, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, RestartTest, testing::ValuesIn(kRestarts));

// From a file, as a run converts it: a late BASE starts the output file
// over, with more than one flush of it written, and what is left is the
// page converted once.
using ResolveFileTest = testing_support::TempDirTest;

TEST_F(ResolveFileTest, ALateBaseStartsTheFileOver) {
  const std::string page =
      bench::make_html_corpus(std::size_t{3} << 20, bench::Density::kDense) +
      "<BASE HREF=\"http://b.example.com/x/\">";
  write_file("page", page);
  static const naming::ParsedUrl kUrl =
      naming::parse_url("http://www.example.com/docs/a/page.html");
  ResolveContext ctx;
  ctx.page_url = &kUrl.url;
  ctx.page_local = "EXAMPLE/DOCS/A/PAGE.HTM";
  int restarts = 0;
  ctx.restarted = [&restarts] { ++restarts; };
  ResolveScratch scratch;
  ctx.scratch = &scratch;
  bool converted = false;
  ASSERT_TRUE(resolve_or_copy(path("page"), path("PAGE.HTM"), ctx, converted,
                              nullptr, std::size_t{1} << 16)
                  .ok());
  EXPECT_TRUE(converted);
  EXPECT_EQ(restarts, 1);
  ctx.restarted = nullptr;
  EXPECT_EQ(read_file("PAGE.HTM"), resolve_links(page, ctx));
}

TEST(WindowedPages, SamplePagesAgree) {
  const std::filesystem::path root(VESKA_SOURCE_DIR);
  std::size_t pages = 0;
  for (const char* folder : {"examples/sample-cache", "tests/data/html_links",
                             "fuzz/corpus/typed_links_fuzz"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(root / folder)) {
      const std::string page = read_bytes(entry.path().string());
      const std::string ext = entry.path().extension().string();
      const bool sheet = ext == ".css" || ext == ".CSS";
      SCOPED_TRACE(entry.path().string());
      expect_windows_agree(page, sheet, {1, 65, 130, 1000});
      ++pages;
    }
  }
  EXPECT_GT(pages, 20U);
}

}  // namespace
}  // namespace veska::transfer
