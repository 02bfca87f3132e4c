// Tests of the page converter: link texts, whole pages in memory, a
// cross-check of the fast converter against a one-character reference, and
// the file-level statuses against real files.
#include "transfer/convert_page.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "naming/map_url.h"
#include "naming/url_path.h"
#include "platform/dos_text.h"
#include "platform/fs.h"
#include "tests/file_size_limit.h"
#include "tests/temp_dir.h"
#include "transfer/match.h"

namespace veska::transfer {
namespace {

using namespace std::string_literals;

// The views in PageContext must outlive the call. This one and "ABC" below point at literals, so a
// context returned by value stays usable.
constexpr std::string_view kPrefix = "file:///D|/WWW";

// `sep_pos`, `dir_link` and `page_below_url` keep the defaults of PageContext. With
// `rewritten_links` unset, build_link_text returns as soon as the link text is written and never
// builds a LocalLink.
PageContext default_context(int link_chg = 1) {
  PageContext ctx;
  ctx.file_url_prefix = kPrefix;
  ctx.page_host = "ABC";
  ctx.link_chg = link_chg;
  return ctx;
}

// 0 done, 1 ended inside a tag, 100 + the code of a fatal status.
int outcome_code(const Status& status) {
  // The offset of 100 keeps a fatal code apart from 0 and 1, so a failed read (code 4) comes out
  // as 104. A no_source status would fall through to 0, but convert_stream never returns one.
  if (status.is_fatal()) return 100 + static_cast<int>(status.code());
  return status.is_ended_inside_tag() ? 1 : 0;
}

struct Converted {
  int code = 0;
  std::string page;
};

// Runs convert_stream from memory to memory. A `page` that breaks off is still returned with
// whatever was written, so a row can check both the text and the status.
Converted convert(std::string_view page, const PageContext& ctx) {
  platform::TextReader in(page);
  std::string text;
  platform::TextWriter out(&text);
  Status status = convert_stream(in, out, ctx);
  // convert_stream leaves its writer open. It is closed here, before `text` is read, so that
  // nothing the writer still holds is missing from the result.
  EXPECT_TRUE(out.close());
  return {outcome_code(status), text};
}

// Shows control and high bytes of a page so that a failing row can be read.
std::string visible(std::string_view text) {
  std::string shown;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, as \x5C. An escape in the result therefore stands for one byte
    // and never for literal text, and two pages look the same here only when their bytes are the
    // same.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown.push_back(ch);
    } else {
      char hex[8];
      // Four characters and the closing NUL, which the buffer of 8 holds. The cast to unsigned
      // char above matters: a negative char would be printed with more digits than two.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

// --- Link texts --------------------------------------------------------

struct LinkCase {
  const char* value;
  int link_chg;
  const char* link_text;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase. It names the row when a parameterized test fails.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << "\"" << c.value << "\" LINKCHG " << c.link_chg;
}

// The same values under LINKCHG 1 and 0: only a link with a scheme differs.
struct BothModesCase {
  const char* value;
  const char* link_text;  // LINKCHG 1
  const char* kept_text;  // LINKCHG 0
};

constexpr BothModesCase kBothModes[] = {
    {"#top", "#top", "#top"},
    {"intro.html", "INTRO.HTM", "INTRO.HTM"},
    {"pics/logo.gif", "PICS/LOGO.GIF", "PICS/LOGO.GIF"},
    {"x", "X/INDEX.HTM", "X/INDEX.HTM"},
    {"/docs/a.html#s2", "file:///D|/WWW/ABC/DOCS/A.HTM#s2",
     "file:///D|/WWW/ABC/DOCS/A.HTM#s2"},
    {"ftp://xyz/b.html", "file:///D|/WWW/XYZ/B.HTM", "ftp://xyz/b.html"},
    // Schemes that name no host are kept in both modes; a drive letter is
    // no such scheme.
    {"mailto:joe@x.org", "mailto:joe@x.org", "mailto:joe@x.org"},
    {"news:comp.lang.c", "news:comp.lang.c", "news:comp.lang.c"},
    {"javascript:history.back()", "javascript:history.back()",
     "javascript:history.back()"},
    {"telnet:host", "telnet:host", "telnet:host"},
    {"c:x.gif", "C_X.GIF", "C_X.GIF"},
};

TEST(LinkTextTest, BothModes) {
  for (const BothModesCase& c : kBothModes) {
    for (int link_chg : {1, 0}) {
      // A plain TEST has no parameter to print, so the trace tells which value and mode a failure
      // belongs to. The EXPECT checks let the remaining rows run.
      SCOPED_TRACE(std::string(c.value) + " LINKCHG " +
                   std::to_string(link_chg));
      // The suffix s makes the first literal a std::string, without which the + would add two
      // pointers. The quote ends the value and the ">" ends the tag; without that ">" the code
      // would be 1.
      Converted got =
          convert("<A HREF=\""s + c.value + "\">", default_context(link_chg));
      EXPECT_EQ(got.code, 0);
      EXPECT_EQ(
          got.page,
          "<A HREF=\""s + (link_chg == 1 ? c.link_text : c.kept_text) + "\">");
    }
  }
}

// Escaping applies to the local name, not to the URL as written: "what?.htm" gets the local name
// WHAT#.HTM, whose "#" is written "%23", and the "%" of MY%0FILE.HTM is written "%25". The
// fragment is appended after escaping, so "#a%?b" stays as it is. A kept scheme link returns
// before the escaping, which leaves "c++faq" alone.
constexpr LinkCase kLinkCases[] = {
    // Only exactly 0 keeps a scheme link.
    {"ftp://xyz/b.html", 2, "file:///D|/WWW/XYZ/B.HTM"},
    {"ftp://xyz/b.html", -1, "file:///D|/WWW/XYZ/B.HTM"},
    {"http://www.example.com", 1, "file:///D|/WWW/EXAMPLE/INDEX.HTM"},
    {"../images/logo.gif", 1, "../IMAGES/LOGO.GIF"},
    {"/", 1, "file:///D|/WWW/ABC/INDEX.HTM"},
    // Single quotes belong to the value.
    {"'intro.html'", 1, "'INTRO.HTM"},
    // Nothing to map: written back as it stood.
    {"", 1, ""},
    {"\\", 1, "\\"},
    // Local names holding "#", "%" or "?" are escaped in the path only.
    {"what?.htm", 1, "WHAT%23.HTM"},
    {"c++faq.html", 1, "C%23%23FAQ.HTM"},
    {"my%20file.html", 1, "MY%250FILE.HTM"},
    {"c++faq.html#a%?b", 1, "C%23%23FAQ.HTM#a%?b"},
    {"/c++faq.html", 0, "file:///D|/WWW/ABC/C%23%23FAQ.HTM"},
    {"http://h/c++faq.html", 0, "http://h/c++faq.html"},
    {"#a%?b", 1, "#a%?b"},
};

class LinkTextTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTextTest, RewritesTheValue) {
  const LinkCase& c = GetParam();
  Converted got =
      convert("<A HREF=\""s + c.value + "\">", default_context(c.link_chg));
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.page, "<A HREF=\""s + c.link_text + "\">");
}

// Each row becomes a test of its own, numbered by its place in the table, so a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Rows, LinkTextTest, testing::ValuesIn(kLinkCases));

TEST(LinkTextEscapeTest, EscapesPrefixAndHostToo) {
  PageContext ctx = default_context();
  ctx.file_url_prefix = "file:///D|/W%1#";
  ctx.page_host = "C#";
  // Prefix and host are escaped once in the constructor, "W%1#" to "W%251%23" and "C#" to "C%23".
  // The value has no quotes and ends at ">", so the converter adds both quotes and writes the ">"
  // again after them.
  EXPECT_EQ(convert("<a href=/x.html#q?>", ctx).page,
            "<a href=\"file:///D|/W%251%23/C%23/X.HTM#q?\">");
  // A scheme link starts from the prefix alone: its own host, XYZ, takes the place where the page
  // host stood above.
  EXPECT_EQ(convert("<a href=http://xyz/>", ctx).page,
            "<a href=\"file:///D|/W%251%23/XYZ/INDEX.HTM\">");
}

TEST(LinkTextLengthTest, LongValuesAndLinkTextsAreKeptWhole) {
  // "x.html#" has 7 characters, so the value has 300 in all. The "#" link below also comes to 300,
  // but takes the early return that copies the value unmapped.
  const std::string tail(293, 'f');
  EXPECT_EQ(convert("<a href=\"x.html#" + tail + "\">", default_context()).page,
            "<a href=\"X.HTM#" + tail + "\">");
  const std::string hash = "#" + std::string(299, 't');
  EXPECT_EQ(convert("<a href=" + hash + ">", default_context()).page,
            "<a href=\"" + hash + "\">");

  // The prefix has 251 characters, and "/ABC/PICS/LOGO.GIF" adds 18, so the path passes 255 even
  // before its fragment. The string is named because the context holds only a view of it.
  const std::string prefix = "file:///D|/" + std::string(240, 'P');
  PageContext ctx = default_context();
  ctx.file_url_prefix = prefix;
  EXPECT_EQ(convert("<img src=\"/pics/logo.gif#" + tail + "\">", ctx).page,
            "<img src=\"" + prefix + "/ABC/PICS/LOGO.GIF#" + tail + "\">");
}

// --- Whole pages -------------------------------------------------------

struct PageCase {
  const char* name;
  std::string_view input;
  std::string_view output;
  int code;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// The converter knows no quoting outside the values it rewrites. In GtInOtherValueEndsTag the ">"
// in the title ends the tag, and the href after it is plain text. In NameInsideOtherValue HREF
// matches inside "hrefs", everything up to the next "=" is copied, and the value of id is
// rewritten. In TabBeginsValue the tab alone is the value, ended by the quote after it. The
// EndsAfterQuote and EndsInValue rows stop at "href=" because the opening quote is held back until
// the value is complete.
constexpr PageCase kPageCases[] = {
    {"NoTags", "<html><p>Hello</p>\n</html>\n", "<html><p>Hello</p>\n</html>\n",
     0},
    {"LowerCaseKeepsCase", "<a href=\"intro.html\">Intro</a>",
     "<a href=\"INTRO.HTM\">Intro</a>", 0},
    {"MixedCase", "<Img SrC=\"Logo.GIF\">", "<Img SrC=\"LOGO.GIF\">", 0},
    {"UnquotedHashBeforeGt", "<a href=#top>Top</a><img src=a.gif>",
     "<a href=\"#top\">Top</a><img src=\"A.GIF\">", 0},
    {"SingleQuotes", "<a href='intro.html'>", "<a href=\"'INTRO.HTM\">", 0},
    {"UnquotedValueSwallowsAttributes", "<img src=logo.gif alt=x width=3>",
     "<img src=\"LOGO.GIF\">", 0},
    {"GtInOtherValueEndsTag", "<a title=\"1>0\" href=\"x.html\">",
     "<a title=\"1>0\" href=\"x.html\">", 0},
    {"TagsOutsideList",
     "<frame src=\"a.html\"><area href=\"b.html\"><table background=\"c.gif\">"
     "<abbr href=\"x.html\"><p href=\"z.html\"><imgs src=\"y.gif\">",
     "<frame src=\"a.html\"><area href=\"b.html\"><table background=\"c.gif\">"
     "<abbr href=\"x.html\"><p href=\"z.html\"><imgs src=\"y.gif\">",
     0},
    {"SrcInA", "<a src=\"x.gif\">", "<a src=\"X.GIF\">", 0},
    {"HrefInBase", "<base href=\"http://www.h.com/d/\">",
     "<base href=\"file:///D|/WWW/H/D/INDEX.HTM\">", 0},
    {"BackgroundInBody", "<body background=\"bg.gif\" text=red>",
     "<body background=\"BG.GIF\" text=red>", 0},
    {"TwoLinksInOneTag", "<img src=\"a.gif\" lowsrc=\"b.gif\">",
     "<img src=\"A.GIF\" lowsrc=\"B.GIF\">", 0},
    {"NameInsideOtherValue", "<a class=\"hrefs\" id=x.gif>",
     "<a class=\"hrefs\" id=\"X.GIF\">", 0},
    {"NoEqualsRunsPastTag",
     "<a href>text</a><p class=x.html>after<img src=y.gif>",
     "<a href>text</a><p class=\"X.HTM\">after<img src=\"Y.GIF\">", 0},
    {"LowSrc", "<img lowsrc=\"a.gif\">", "<img lowsrc=\"A.GIF\">", 0},
    {"SBeforeSrc", "<img ssrc=\"a.gif\">", "<img ssrc=\"a.gif\">", 0},
    {"ImgThenTab", "<IMG\tSRC=\"a.gif\">", "<IMG\tSRC=\"a.gif\">", 0},
    {"ImgThenLineEnd", "<IMG\r\nSRC=\"a.gif\">", "<IMG\nSRC=\"a.gif\">", 0},
    {"BodyThenGt", "<BODY><A HREF=x>", "<BODY><A HREF=\"X/INDEX.HTM\">", 0},
    {"LtBeforeTag", "<<A HREF=x>", "<<A HREF=x>", 0},
    {"SpacesAroundEquals", "<a href =  \"x.html\">", "<a href =  \"X.HTM\">",
     0},
    {"TabBeginsValue", "<a href=\t\"x.html\">",
     "<a href=\"^/INDEX.HTM\"x.html\">", 0},
    {"QuotedValueEndsAtGt", "<a href=\"x.html>y\">z", "<a href=\"X.HTM\">y\">z",
     0},
    {"EmptyQuotedValue", "<a href=\"\">x", "<a href=\"\">x", 0},
    // Only one opening quote is dropped: the second ends an empty value.
    {"QuoteDroppedOnce", "<a href=\"\"x.html\">", "<a href=\"\"x.html\">", 0},
    {"EmptyUnquotedValue", "<a href=>x", "<a href=\"\">x", 0},
    {"HighBytes", "\xE9t\xE9 <a href=\"\xE9.html\" title=\"\xFF\">\x80\xFF",
     "\xE9t\xE9 <a href=\"^.HTM\" title=\"\xFF\">\x80\xFF", 0},
    {"CrLf", "<p>\r\n<a href=\"a.html\"\r\n>x\r\ny\rz\r\n",
     "<p>\n<a href=\"A.HTM\"\n>x\ny\rz\n", 0},
    {"CtrlZOutsideTag", "<p>a\x1A<a href=x>", "<p>a", 0},
    {"CtrlZInValue", "<a href=\"x\x1Ay\">", "<a href=", 1},
    {"PartialTagAtEnd", "<p><a", "<p><a", 0},
    {"EndsAfterTagName", "<img ", "<img ", 1},
    {"EndsInOtherAttribute", "<a title=x", "<a title=x", 1},
    {"EndsBeforeEquals", "<a href", "<a href", 1},
    {"EndsAfterEquals", "<a href=  ", "<a href=  ", 1},
    {"EndsAfterQuote", "<a href=\"", "<a href=", 1},
    {"EndsInValue", "<a href=\"intro.ht", "<a href=", 1},
    {"EndsAfterValue", "<a href=\"x\"", "<a href=\"X/INDEX.HTM\"", 1},
};

class PageTest : public testing::TestWithParam<PageCase> {};

TEST_P(PageTest, ConvertsThePage) {
  const PageCase& c = GetParam();
  Converted got = convert(c.input, default_context());
  // Expected pages are written with "\n" and pass through on_disk before the comparison. Showing
  // both sides through visible() loses no difference, as each byte has its own spelling.
  EXPECT_EQ(visible(got.page), visible(testing_support::on_disk(c.output)));
  EXPECT_EQ(got.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageTest, testing::ValuesIn(kPageCases));

TEST(PageMatcherTest, EachPageStartsWithAnEmptyMatcher) {
  const PageContext ctx = default_context();
  // This page ends in the partial match "<A". Were it carried over, the space that begins the next
  // page would complete the tag, and that page's href would be rewritten.
  EXPECT_EQ(convert("<a", ctx).page, "<a");
  EXPECT_EQ(convert(" href=x>", ctx).page, " href=x>");
}

TEST(RewrittenLinksTest, ListsEveryLinkMadeLocal) {
  const std::string_view page =
      "<a href=\"#top\"><a href=\"../images/logo.gif\">"
      "<a href=\"/docs/a.html#s2\"><a href=\"http://www.xyz.com/b.html\">"
      "<a href=\"\"><a href=\"what?.htm\"><a href=\"ftp:\">"
      "<a href=\"mailto:joe@x.org\">";
  std::vector<LocalLink> links;
  PageContext ctx = default_context(1);
  ctx.rewritten_links = [&links](LocalLink l) {
    links.push_back(std::move(l));
  };
  ASSERT_EQ(convert(page, ctx).code, 0);
  // The paths carry neither fragment nor escapes: "#s2" is gone, and WHAT#.HTM has its plain "#"
  // where the page has "%23". The "#top" and empty links return before anything is reported.
  EXPECT_EQ(links, (std::vector<LocalLink>{{false, "../IMAGES/LOGO.GIF"},
                                           {true, "ABC/DOCS/A.HTM"},
                                           {true, "XYZ/B.HTM"},
                                           {false, "WHAT#.HTM"}}));
  // "ftp:" and "mailto:" name no host: kept as written, nothing local.

  links.clear();
  ctx.link_chg = 0;
  ASSERT_EQ(convert(page, ctx).code, 0);
  EXPECT_EQ(links, (std::vector<LocalLink>{{false, "../IMAGES/LOGO.GIF"},
                                           {true, "ABC/DOCS/A.HTM"},
                                           {false, "WHAT#.HTM"}}));
}

TEST(PageBelowUrlTest, RelativeLinksClimbOneMoreUntilABaseTag) {
  // The page of http://abc/search.cgi?q=1 lies at ABC/SEARCH.CGI/INDEX.HTM,
  // one folder below the place its relative links start from.
  PageContext ctx = default_context(1);
  ctx.page_below_url = true;
  std::vector<LocalLink> links;
  ctx.rewritten_links = [&links](LocalLink l) {
    links.push_back(std::move(l));
  };
  // Only relative links seen before the BASE climb: "../p.gif" becomes "../../P.GIF", while root
  // and scheme links start from the prefix and are left alone. The BASE maps to H/D/INDEX.HTM; cut
  // at its last slash it gives the folder H/D, which is put before Y.HTM in the reported path but
  // not in the page.
  const Converted got = convert(
      "<a href=\"x.html#f\"><img src=\"../p.gif\"><a href=\"#top\">"
      "<a href=\"/r.html\"><a href=\"http://h/q.html\">"
      "<base href=\"http://h/d/\"><a href=\"y.html\">",
      ctx);
  ASSERT_EQ(got.code, 0);
  EXPECT_EQ(got.page,
            "<a href=\"../X.HTM#f\"><img src=\"../../P.GIF\">"
            "<a href=\"#top\"><a href=\"file:///D|/WWW/ABC/R.HTM\">"
            "<a href=\"file:///D|/WWW/H/Q.HTM\">"
            "<base href=\"file:///D|/WWW/H/D/INDEX.HTM\"><a href=\"Y.HTM\">");
  // After the BASE, relative links resolve against its folder.
  EXPECT_EQ(links, (std::vector<LocalLink>{{false, "../X.HTM"},
                                           {false, "../../P.GIF"},
                                           {true, "ABC/R.HTM"},
                                           {true, "H/Q.HTM"},
                                           {true, "H/D/INDEX.HTM"},
                                           {true, "H/D/Y.HTM"}}));
}

// --- Cross-check against a one-character reference ---------------------

// The matcher as the algorithm states it, on a string.
int reference_match(std::string& partial, unsigned char c,
                    std::span<const std::string_view> patterns) {
  // The patterns are in upper case, so input letters are folded first. Only ASCII letters change;
  // a byte such as \xE9 is compared as it is.
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 0x20);
  partial.push_back(static_cast<char>(c));
  // The empty pattern at the end of the list is the only thing that stops this loop, so a list
  // without one would be read past its end.
  for (std::size_t i = 0; !patterns[i].empty(); ++i) {
    if (!patterns[i].starts_with(partial)) continue;
    // The first pattern that begins with the partial text decides. If it is longer, the text is
    // kept for the next byte and later patterns are not tried.
    if (patterns[i].size() != partial.size()) return no_match;
    partial.clear();
    return static_cast<int>(i);
  }
  // A failed match drops the new byte as well and does not try it as a fresh start. In "<<A " the
  // second "<" clears the text, so the "A " after it completes no tag.
  partial.clear();
  return no_match;
}

// Knows nothing of `page_below_url`, BASE folders or `rewritten_links`, so it agrees with the
// converter only for contexts that leave the first unset. It shares map_url and is_hostless_scheme
// with the converter: the cross-check tests what is built around them, not their own results.
std::string reference_link_text(const std::string& value,
                                const PageContext& ctx) {
  if (value.empty() || value[0] == '#') return value;
  if (naming::is_hostless_scheme(value)) return value;
  naming::MappedUrl mapped = naming::map_url(value, ctx.sep_pos, ctx.dir_link);
  if (mapped.last_component < 0) return value;
  std::string path = mapped.component_table[0];
  if (path.empty()) {
    path = std::string(ctx.file_url_prefix) + "/" + std::string(ctx.page_host);
  }
  // Tested after the root replacement, as the converter does with `root_is_scheme_`: a page host
  // ending in ":" makes a root link count as a scheme link.
  if (!path.empty() && path.back() == ':') {
    if (ctx.link_chg == 0) return value;
    path = ctx.file_url_prefix;
  }
  for (int k = 1; k <= mapped.last_component; ++k) {
    path += "/" + mapped.component_table[static_cast<std::size_t>(k)];
  }
  std::string text;
  // One pass over the unescaped path, prefix included, so the "%" of an added "%23" is not escaped
  // again.
  for (char c : path) {
    if (c == '%') {
      text += "%25";
    } else if (c == '#') {
      text += "%23";
    } else if (c == '?') {
      text += "%3F";
    } else {
      text.push_back(c);
    }
  }
  return text + mapped.fragment;
}

// One character read, written and matched at a time.
Converted reference_convert(std::string_view page, const PageContext& ctx) {
  // The same reader and writer as the converter uses, so line ends and Ctrl-Z are treated alike on
  // both sides and a difference comes from the matching or the rewriting.
  platform::TextReader in(page);
  std::string text;
  platform::TextWriter out(&text);
  std::string partial;
  bool inside = false;
  int code = 0;
  while (true) {
    const int c = in.get();
    if (c == platform::kEndOfInput) {
      code = inside ? 1 : 0;
      break;
    }
    out.put(static_cast<char>(c));
    const auto byte = static_cast<unsigned char>(c);
    if (!inside) {
      inside = reference_match(partial, byte, tag_patterns) != no_match;
      continue;
    }
    if (reference_match(partial, byte, attribute_patterns) == no_match) {
      // The ">" goes through the matcher before it ends the tag. It clears any partial attribute
      // name, so the tag list starts again from an empty text.
      if (c == '>') inside = false;
      continue;
    }
    int d = in.get();
    // A ">" does not stop this search, so an attribute without "=" takes the value of a later one,
    // even in another tag.
    while (d != platform::kEndOfInput && d != '=') {
      out.put(static_cast<char>(d));
      d = in.get();
    }
    if (d == platform::kEndOfInput) {
      code = 1;
      break;
    }
    out.put('=');
    d = in.get();
    while (d == ' ') {
      out.put(' ');
      d = in.get();
    }
    if (d == '"') d = in.get();
    std::string value;
    // A second quote right after the dropped one ends the loop at once and leaves an empty value,
    // as does a ">" right after the "=".
    while (d != platform::kEndOfInput && d != '"' && d != '>') {
      value.push_back(static_cast<char>(d));
      d = in.get();
    }
    if (d == platform::kEndOfInput) {
      code = 1;
      break;
    }
    out.put('"');
    out.write(reference_link_text(value, ctx));
    out.put('"');
    // The ">" was consumed as the end of the value, so it has to be written again and the tag
    // left. After a closing quote the scan stays inside the tag, where another link may follow.
    if (d == '>') {
      out.put('>');
      inside = false;
    }
  }
  EXPECT_TRUE(out.close());
  return {code, text};
}

// Pieces of HTML-ish text: single bytes that matter and a few words that
// make tags and links likely.
constexpr std::string_view kPieces[] = {
    "<",    ">",          "a",      "A",       "i",      "m",      "g",
    " ",    "h",          "r",      "e",       "f",      "=",      "\"",
    "'",    "s",          "c",      "b",       "\n",     "\r",     "#",
    "/",    ".",          "\xE9",   ":",       "%",      "?",      "+",
    "\t",   "<a ",        "<IMG ",  "<image ", "<base ", "<Body ", "href=",
    "SRC=", "background", "lowsrc", "http://", "www.",   "x.html", "../",
    "\r\n", "B",          "S",      "H",       "o",      "d",      "y",
};

std::string random_page(std::mt19937& rng, std::size_t pieces,
                        bool with_ctrl_z) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  // About one piece in 200 is a Ctrl-Z. It ends the page for the reader, so a higher rate would
  // leave little of most pages to compare.
  std::uniform_int_distribution<int> rare(0, 199);
  std::string page;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (with_ctrl_z && rare(rng) == 0) {
      page.push_back('\x1A');
    } else {
      page += kPieces[pick(rng)];
    }
  }
  return page;
}

// Where two outputs part, with a little of each around that place.
std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Starts up to 40 bytes before the difference and shows at most 80. `from` is never past the end
  // of either string, so substr cannot throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "outputs part at " + std::to_string(at) + ": got \"" +
         visible(std::string_view(got).substr(from, 80)) + "\", want \"" +
         visible(std::string_view(want).substr(from, 80)) + "\"";
}

void expect_same_as_reference(const std::string& page, const PageContext& ctx) {
  Converted fast = convert(page, ctx);
  Converted slow = reference_convert(page, ctx);
  const std::string shown = page.size() <= 400
                                ? "page \"" + visible(page) + "\""
                                : std::to_string(page.size()) + "-byte page";
  ASSERT_EQ(fast.code, slow.code) << shown;
  // Compared with == under ASSERT_TRUE so that a failure prints the bytes around the difference
  // and not two whole pages. The message is built only on failure.
  ASSERT_TRUE(fast.page == slow.page)
      << shown << "; " << first_difference(fast.page, slow.page);
}

TEST(CrossCheckTest, SmallPagesMatchTheReference) {
  // A fixed seed repeats the same pages on each run, though another standard library may draw
  // different ones from it.
  std::mt19937 rng(20240517);
  std::uniform_int_distribution<std::size_t> length(0, 60);
  for (int round = 0; round < 10000; ++round) {
    // As 3 and 5 share no factor, all four settings occur: round 0 sets both to 0, round 3 only
    // `link_chg`, round 5 only `dir_link`, round 1 neither.
    PageContext ctx = default_context(round % 3 == 0 ? 0 : 1);
    ctx.dir_link = round % 5 == 0 ? 0 : 1;
    // An ASSERT in the helper leaves only the helper; this wrapper ends the test at the first page
    // that differs.
    ASSERT_NO_FATAL_FAILURE(
        expect_same_as_reference(random_page(rng, length(rng), true), ctx));
  }
}

// Pages larger than the reader's buffer: runs and partial matches cross the
// buffer's boundaries, and a CR may end one buffer with its LF in the next.
TEST(CrossCheckTest, LargePagesMatchTheReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    std::string page = random_page(rng, 60000, false);
    // Odd rounds add a Ctrl-Z with text after it, which must not reach the output. It comes last
    // so that the whole large page is still read.
    if (round % 2 == 1) page += '\x1A' + random_page(rng, 20, false);
    ASSERT_NO_FATAL_FAILURE(expect_same_as_reference(page, default_context()));
  }
}

// --- Files -------------------------------------------------------------

using testing_support::status_name;

class ConvertPageFileTest : public testing_support::TempDirTest {
 protected:
  Status convert_file(const std::string& source, const std::string& dest) {
    return convert_page(path(source), path(dest), default_context());
  }
};

TEST_F(ConvertPageFileTest, ConvertsDosTextFile) {
  // The escape \x1A ends at the "t", which is no hex digit. Text starting with a digit or a letter
  // from a to f would be drawn into it.
  write_file("in.htm", "<a href=\"x.html\">\r\nend\r\n\x1Atrailing junk");
  EXPECT_TRUE(convert_file("in.htm", "OUT.HTM").ok());
  EXPECT_EQ(read_file("OUT.HTM"),
            testing_support::on_disk("<a href=\"X.HTM\">\nend\n"));
}

TEST_F(ConvertPageFileTest, BrokenOffPageKeepsWhatWasWritten) {
  // Ending inside a tag is not fatal, so the output is closed and put in place. The opening quote
  // and "x.ht" were read but never written.
  write_file("in.htm", "<p><a href=\"x.ht");
  EXPECT_TRUE(convert_file("in.htm", "OUT.HTM").is_ended_inside_tag());
  EXPECT_EQ(read_file("OUT.HTM"), "<p><a href=");
}

TEST_F(ConvertPageFileTest, MissingSourceCreatesNothing) {
  // The source is opened before the writer is, so the destination has not been touched when this
  // status returns.
  EXPECT_TRUE(convert_file("none.htm", "OUT.HTM").is_no_source());
  EXPECT_FALSE(platform::exists(path("OUT.HTM")));
}

TEST_F(ConvertPageFileTest, OutputThatCannotBeCreatedIsError3) {
  write_file("in.htm", "x");
  // A folder under the destination's name makes the open fail while the source is good, so the
  // status can only come from the output side. The last check gets the same code from a missing
  // parent folder.
  make_folder("OUT.HTM");
  Status status = convert_file("in.htm", "OUT.HTM");
  EXPECT_EQ(status_name(status), "fatal 3");
  EXPECT_EQ(status.error_number(), EISDIR);
  EXPECT_EQ(status_name(convert_file("in.htm", "NODIR/OUT.HTM")), "fatal 3");
}

// A folder is no page: nothing is written. A file that opens but cannot be
// read must not pass for an empty page.
TEST_F(ConvertPageFileTest, FolderIsNoSourceAndFailedReadIsError4) {
  make_folder("in.htm");
  EXPECT_EQ(status_name(convert_file("in.htm", "OUT.HTM")), "no source");
  EXPECT_FALSE(platform::exists(path("OUT.HTM")));
#if defined(__linux__)
  // A regular file whose first read fails (EIO).
  Status status =
      convert_page("/proc/self/mem", path("OUT.HTM"), default_context());
  // The file reports a size of 0, which open_source does not take for an empty file: it still asks
  // for kSniffLength bytes and so meets the failing read, before the output is opened.
  EXPECT_EQ(status_name(status), "fatal 4");
  EXPECT_FALSE(platform::exists(path("OUT.HTM")));
#endif
}

// A full disk, made real by a file-size limit in a child process: a large
// page fails while it is written, a small one only when it is closed.
[[noreturn]] void convert_under_size_limit(const std::string& source,
                                           const std::string& dest) {
  // The limit holds for the whole process, which is why this runs in a child and ends with _Exit,
  // without returning to the test.
  testing_support::limit_file_size(1000);
  Status status = convert_page(source, dest, default_context());
  // 5 stands for the one expected result. Anything else exits with 10 or more and so tells what
  // happened: 10 for a page converted without error, 114 for a failed read.
  std::_Exit(status.is_fatal() && status.code() == FatalCode::kWrite &&
                     status.error_number() == EFBIG
                 ? 5
                 : 10 + outcome_code(status));
}

TEST_F(ConvertPageFileTest, FullDiskIsError5) {
  // Each line has 40 bytes, so the two pages have 320,000 and 1,600. The small one loses only a
  // character per line in conversion and still passes the limit of 1000.
  const std::string line = "<p><a href=\"docs/page.html\">a page</a>\r\n";
  for (std::size_t lines : {std::size_t{8000}, std::size_t{40}}) {
    std::string page;
    for (std::size_t i = 0; i < lines; ++i) page += line;
    write_file("in.htm", page);
    EXPECT_EXIT(convert_under_size_limit(path("in.htm"), path("OUT.HTM")),
                testing::ExitedWithCode(5), "")
        << lines << " lines";
  }
}

}  // namespace
}  // namespace veska::transfer
