// Tests of the HTML link finder and of attribute decoding: the links of each
// row serialised into one string, per-byte marks where offsets are the
// point, and the named reference table checked whole. tests/gumbo/ checks
// the same finder against gumbo on random and real pages.
#include "transfer/html_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "transfer/named_references.h"

namespace veska::transfer {
namespace {

using namespace std::literals;

char quote_char(Quote q) {
  return q == Quote::kDouble ? '"' : q == Quote::kSingle ? '\'' : '\0';
}

// "tag.attr=VALUE" for an attribute, "tag.attr~URL" for a refresh URL,
// "tag.attr(URL)" for a CSS url ("style.(URL)" in a STYLE element); each
// value between its own quotes as written.
std::string serialised(std::string_view page) {
  std::string out;
  for (const HtmlLink& l : find_html_links(page)) {
    if (!out.empty()) out += ' ';
    out += l.tag + "." + std::string(l.attribute);
    const char q = quote_char(l.url_quote);
    std::string value(page.substr(l.begin, l.end - l.begin));
    if (q != '\0') {
      value.insert(value.begin(), q);
      value += q;
    }
    switch (l.kind) {
      case LinkKind::kAttribute:
        out += "=" + value;
        break;
      case LinkKind::kRefresh:
        out += "~" + value;
        break;
      case LinkKind::kCssUrl:
        out += "(" + value + ")";
        break;
    }
  }
  return out;
}

struct LinksCase {
  std::string_view page;
  std::string_view links;
};

void PrintTo(const LinksCase& c, std::ostream* os) {
  *os << "page \"" << c.page << "\"";
}

class LinksTest : public testing::TestWithParam<LinksCase> {};

TEST_P(LinksTest, FindsTheLinksABrowserFinds) {
  EXPECT_EQ(serialised(GetParam().page), GetParam().links);
}

constexpr LinksCase kTagCases[] = {
    // The 1990s forms.
    {"<A\nHREF=links.html>", "a.href=links.html"},
    {"<IMG SRC=a.gif ALT=\"Backgrounds\" BORDER=0>", "img.src=a.gif"},
    {"<A HREF=doc3.html#x TARGET=\"w\">", "a.href=doc3.html#x"},
    {"<a href = ' x.html ' >", "a.href=' x.html '"},
    {"<IMG LOWSRC=lo.gif SRC=hi.gif>", "img.lowsrc=lo.gif img.src=hi.gif"},
    {"<IMAGE SRC=a.gif>", "image.src=a.gif"},
    {"<LAYER SRC=l.html BACKGROUND=l.gif><ILAYER SRC=i.html>",
     "layer.src=l.html layer.background=l.gif ilayer.src=i.html"},
    {"<body background=b.gif><table background=t.gif><tr background=r.gif>"
     "<td background=d.gif><th background=h.gif>",
     "body.background=b.gif table.background=t.gif tr.background=r.gif "
     "td.background=d.gif th.background=h.gif"},
    {"<frame src=f.html><iframe src=i.html></iframe><embed src=e.mid>"
     "<input type=image src=s.gif><bgsound src=b.wav>",
     "frame.src=f.html iframe.src=i.html embed.src=e.mid input.src=s.gif "
     "bgsound.src=b.wav"},
    {"<area href=a.html><link href=s.css><base href=http://h/>",
     "area.href=a.html link.href=s.css base.href=http://h/"},
    {"<object data=m.mov><applet codebase=cls/><form action=/cgi>",
     "object.data=m.mov applet.codebase=cls/ form.action=/cgi"},
    // Attributes that are no links on this tag.
    {"<a src=x><img href=y><div background=z><body src=w>", ""},
    // Values: empty ones count only when quoted; quotes inside an
    // unquoted value belong to it.
    {"<a href>", ""},
    {"<a href=>", ""},
    {"<a href= >", ""},
    {"<a href=\"\">", "a.href=\"\""},
    {"<a href=a\"b'c=d>", "a.href=a\"b'c=d"},
    {"<a href=x/>", "a.href=x/"},
    {"<a/href=x>", "a.href=x"},
    {"<a href='x'title=y>", "a.href='x'"},
    {"<a\thref\f=\r\n\"x\">", "a.href=\"x\""},
    // The first of two wins, even one without a value.
    {"<a href=x HREF=y>", "a.href=x"},
    {"<a href href=y>", ""},
    // Names: "=" may begin one; a name inside a value is none.
    {"<a =href=x>", ""},
    {"<a title=\"href=x\" href=y>", "a.href=y"},
    {"<a title='<a href=x>'>", ""},
    {"<a hreff=x hre=y>", ""},
    {"<a\0 href=x>"sv, ""},
    {"<ab href=x>", ""},
    // The page ends inside the tag: a browser drops it.
    {"<a href=x", ""},
    {"<a href=\"x>", ""},
    {"<a href=x ", ""},
    // End tags: their attributes are stepped over, quotes and all.
    {"</a href=x>", ""},
    {"</a title=\">\"><a href=y>", "a.href=y"},
    {"</ <a href=x>", ""},
    {"</><a href=y>", "a.href=y"},
    {"<<a href=y>", "a.href=y"},
    {"< a href=x>", ""},
};
INSTANTIATE_TEST_SUITE_P(Tags, LinksTest, testing::ValuesIn(kTagCases));

constexpr LinksCase kMarkupCases[] = {
    {"<!-- <a href=x> --><a href=y>", "a.href=y"},
    {"<!--><a href=y>", "a.href=y"},
    {"<!---><a href=y>", "a.href=y"},
    {"<!-- --!><a href=y>", "a.href=y"},
    {"<!---- --><a href=y>", "a.href=y"},
    {"<!-- --!-><a href=x>-->", ""},
    {"<!--!><a href=x>", ""},
    {"<!---!><a href=x>", ""},
    {"<!-- <!-- --> <a href=y>", "a.href=y"},
    {"<!-- unclosed <a href=x>", ""},
    // DOCTYPE, "<?", "<!x" and CDATA (outside svg and math) end at the next
    // ">", quotes or not.
    {"<!DOCTYPE html PUBLIC \"a>\"<a href=y>", "a.href=y"},
    {"<?php \"<a href=x>\" ?><a href=y>", "a.href=y"},
    {"<!x <a href=x> <a href=y>", "a.href=y"},
    {"<![CDATA[<a href=x>]]><a href=y>", "a.href=y"},
    // Raw text and its end tag.
    {"<title><a href=x></title><a href=y>", "a.href=y"},
    {"<TEXTAREA><a href=x></textarea ><a href=y>", "a.href=y"},
    {"<xmp><a href=x></xmpx></XMP><a href=y>", "a.href=y"},
    {"<noembed><a href=x></noembed/><a href=y>", "a.href=y"},
    {"<noframes><a href=x></noframes><a href=y>", "a.href=y"},
    {"<iframe src=i><a href=x></iframe><a href=y>", "iframe.src=i a.href=y"},
    {"<title></title foo=\">\"><a href=y>", "a.href=y"},
    {"<title><a href=x></title", ""},
    {"<plaintext><a href=x></plaintext><a href=x>", ""},
    {"<noscript><a href=y></noscript>", "a.href=y"},
    // Script data and its escaped states.
    {"<script src=s.js></script><a href=y>", "script.src=s.js a.href=y"},
    {"<script>if (a<b) x(\"<a href=x>\")</script ><a href=y>", "a.href=y"},
    {"<script><!--</script><a href=y>", "a.href=y"},
    {"<script><!--<script></script><a href=x>--><a href=x></script>"
     "<a href=y>",
     "a.href=y"},
    {"<script><!--<script>--><a href=x></script><a href=y>", "a.href=y"},
    {"<script><!-- <script> --></script><a href=y>", "a.href=y"},
    {"<script><!--<scripts></script><a href=y>", "a.href=y"},
    {"<script><!-></script><a href=y>", "a.href=y"},
    {"<script><!--><a href=x></script><a href=y>", "a.href=y"},
    {"<script></scriptx><a href=x>", ""},
};
INSTANTIATE_TEST_SUITE_P(Markup, LinksTest, testing::ValuesIn(kMarkupCases));

constexpr LinksCase kCssCases[] = {
    {"<style>a{background:url(x.gif)}</style>", "style.(x.gif)"},
    {"<STYLE>b{x:URL( \"d.gif\" )}</STYLE>", "style.(\"d.gif\")"},
    {"<p style=\"background:url('p.gif')\">", "p.style('p.gif')"},
    {"<p style='a:url(&quot;q.gif&quot;)'>", "p.style(\"q.gif\")"},
    {"<p style=\"a:url(&#39;r.gif&#39;)\">", "p.style('r.gif')"},
    {"<x-y style=background:url(u.gif)>", "x-y.style(u.gif)"},
    {"<style>/*url(a)*/ i{x:url(b)}</style>", "style.(b)"},
    {"<style>i{x:5url(a);y:xurl(b);z:-url(c);w:#url(d)}</style>", ""},
    {"<style>i{x:.url(a)}</style>", "style.(a)"},
    {"<style>i{x:\\75rl(esc)}</style>", "style.(esc)"},
    {"<style>i{x:url(a b)}</style>", ""},
    {"<style>i{x:url(a\"b)} j{y:url(c)}</style>", "style.(c)"},
    {"<style>i{x:url(a\\)b)}</style>", "style.(a\\)b)"},
    {"<style>i{x:url(\"a\" b)}</style>", ""},
    {"<style>i{x:url(\"a\nb\")}</style>", ""},
    {"<style>i{x:url()}</style>", ""},
    {"<style>i{x:url('')}</style>", "style.('')"},
    {"<style>i{x:'url(a)'}</style>", ""},
    {"<style>i{x:url(a)</style>", "style.(a)"},
    {"<style>i{x:url(\"a</style>", "style.(\"a\")"},
    {"<style><!-- i{x:url(a)} --></style>", "style.(a)"},
};
INSTANTIATE_TEST_SUITE_P(Css, LinksTest, testing::ValuesIn(kCssCases));

constexpr LinksCase kRefreshCases[] = {
    {"<meta http-equiv=refresh content=\"5; URL=next.html\">",
     "meta.content~next.html"},
    {"<META CONTENT=\"0;url='x.html'\" HTTP-EQUIV=\"Refresh\">",
     "meta.content~'x.html'"},
    {"<meta http-equiv=refresh content=\"0, url = \"q.html\">", ""},
    {"<meta http-equiv=refresh content='0, url = \"q.html\"'>",
     "meta.content~\"q.html\""},
    {"<meta http-equiv=refresh content=\"3;http://h/\">",
     "meta.content~http://h/"},
    {"<meta http-equiv=refresh content=\".5 ; u.html\">",
     "meta.content~u.html"},
    {"<meta http-equiv=refresh content=\"1; urlx\">", "meta.content~urlx"},
    {"<meta http-equiv=refresh content=\"1; url x\">", "meta.content~url x"},
    {"<meta http-equiv=refresh content=\"0; url='a b.html\">",
     "meta.content~'a b.html'"},
    {"<meta http-equiv=refresh content=\"0;URL=&quot;z.html&quot;\">",
     "meta.content~\"z.html\""},
    {"<meta http-equiv=\"&#114;efresh\" content=\"1;a\">", "meta.content~a"},
    // No URL: a refresh of the page itself, or a value a browser rejects.
    {"<meta http-equiv=refresh content=\"5\">", ""},
    {"<meta http-equiv=refresh content=\"5; \">", ""},
    {"<meta http-equiv=refresh content=\"x; url=a\">", ""},
    {"<meta http-equiv=refresh content=\"5x; url=a\">", ""},
    {"<meta http-equiv=\" refresh\" content=\"1;a\">", ""},
    {"<meta http-equiv=refreshx content=\"1;a\">", ""},
    {"<meta name=refresh content=\"1;a\">", ""},
    {"<meta http-equiv=refresh content=\"1;a\" content=\"2;b\">",
     "meta.content~a"},
};
INSTANTIATE_TEST_SUITE_P(Refresh, LinksTest, testing::ValuesIn(kRefreshCases));

// Offsets, byte by byte: the digit of the link each byte belongs to, "."
// for the rest.
struct MarksCase {
  std::string_view page;
  std::string_view marks;
};

void PrintTo(const MarksCase& c, std::ostream* os) {
  *os << "page \"" << c.page << "\"";
}

class MarksTest : public testing::TestWithParam<MarksCase> {};

TEST_P(MarksTest, ReportsTheBytesAsWritten) {
  const std::string_view page = GetParam().page;
  std::string marks(page.size(), '.');
  const std::vector<HtmlLink> links = find_html_links(page);
  for (std::size_t i = 0; i < links.size(); ++i) {
    for (std::size_t b = links[i].begin; b < links[i].end; ++b) {
      marks[b] = static_cast<char>('0' + i % 10);
    }
  }
  EXPECT_EQ(marks, GetParam().marks);
}

constexpr MarksCase kMarksCases[] = {
    {"<a href=x>", "........0."},
    {"<a href='x y'>", ".........000.."},
    {"<A\r\nHREF = \" a \"><IMG SRC=b>", "............000...........1."},
    {"<a href=a&amp;b>", "........0000000."},
    {"<p style='x:url( a );y:url(\"b\")'>",
     ".................0..........1...."},
    {"<p style='x:url(&quot;a&amp;b&quot;)'>",
     "......................0000000........."},
    {"<meta content='1; url=&#39;x&#39;' http-equiv=refresh>",
     "...........................0.........................."},
};
INSTANTIATE_TEST_SUITE_P(Offsets, MarksTest, testing::ValuesIn(kMarksCases));

TEST(HtmlLinksTest, ReportsQuotesOfTheValueAndOfTheUrl) {
  const std::vector<HtmlLink> links = find_html_links(
      "<p style=\"a:url('x')\"><style>b{c:url(y)}</style>"
      "<meta http-equiv=refresh content='0;url=\"z\"'><a href=w>");
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].value_quote, Quote::kDouble);
  EXPECT_EQ(links[0].url_quote, Quote::kSingle);
  EXPECT_EQ(links[0].kind, LinkKind::kCssUrl);
  EXPECT_EQ(links[1].tag, "style");
  EXPECT_EQ(links[1].attribute, "");
  EXPECT_EQ(links[1].value_quote, Quote::kNone);
  EXPECT_EQ(links[2].kind, LinkKind::kRefresh);
  EXPECT_EQ(links[2].value_quote, Quote::kSingle);
  EXPECT_EQ(links[2].url_quote, Quote::kDouble);
  EXPECT_EQ(links[3].value_quote, Quote::kNone);
}

TEST(HtmlLinksTest, NamesOtherTagsAsABrowserDoes) {
  const std::vector<HtmlLink> links =
      find_html_links("<X\xC9\0Y style=a:url(b)>"sv);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].tag, "x\xC3\x89\xEF\xBF\xBDy");
}

TEST(HtmlLinksTest, ClearsTheListItIsGiven) {
  std::vector<HtmlLink> links = find_html_links("<a href=1><a href=2>");
  find_html_links("<a href=3>", links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].begin, 8u);
}

// Each link's bytes marked by its index, as MarksTest does.
std::string marks_of(std::string_view text,
                     const std::vector<HtmlLink>& links) {
  std::string marks(text.size(), '.');
  for (std::size_t i = 0; i < links.size(); ++i) {
    for (std::size_t b = links[i].begin; b < links[i].end; ++b) {
      marks[b] = static_cast<char>('0' + i % 10);
    }
  }
  return marks;
}

TEST(HtmlLinksTest, ReadsTheHtmlThatScriptsWrite) {
  constexpr std::string_view page =
      "<script>document.write('<a href=x>' + \"<frame src='yz'>\")</script>"
      "<a href=w><script>document.write('<a href=v\\x>')</script>";
  const std::vector<HtmlLink> links = find_html_links(page, true);
  EXPECT_EQ(marks_of(page, links),
            "................................0..................11............."
            "........2................................................");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].script_quote, '\'');
  EXPECT_EQ(links[1].tag, "frame");
  EXPECT_EQ(links[1].script_quote, '"');
  EXPECT_EQ(links[1].value_quote, Quote::kSingle);
  EXPECT_EQ(links[2].script_quote, 0);
  // Without scripts read, only the page's own link.
  EXPECT_EQ(find_html_links(page).size(), 1u);
}

TEST(HtmlLinksTest, FindsTheUrlsAndImportsOfAStyleSheet) {
  constexpr std::string_view sheet =
      "@import 'a'; @import url(b); @IMPORT\"c\"; @importx 'd'; "
      "x { background: url(e) } 'url(f)' /* @import 'g' */ @import /**/ 'h';";
  std::vector<HtmlLink> links;
  find_css_links(sheet, links);
  EXPECT_EQ(
      marks_of(sheet, links),
      ".........0...............1...........2............................."
      "........3.............................................4..");
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[0].url_quote, Quote::kSingle);
  EXPECT_EQ(links[1].url_quote, Quote::kNone);
  EXPECT_TRUE(links[0].tag.empty() && links[0].attribute.empty());
  // A STYLE element's @import is read as ever: no link.
  EXPECT_EQ(find_html_links("<style>@import 'a';</style>").size(), 0u);
}

TEST(HtmlLinksTest, ReportsABaseOfNoValueAndStyleSheetLinks) {
  const std::vector<HtmlLink> links = find_html_links(
      "<base href><base href=><a href><base href=x>"
      "<link rel='Alternate StyleSheet' href=a><link rel=stylesheets href=b>"
      "<link href=c rel=STYLESHEET>");
  ASSERT_EQ(links.size(), 6u);
  EXPECT_TRUE(links[0].no_value);
  EXPECT_EQ(links[0].begin, links[0].end);
  EXPECT_TRUE(links[1].no_value);
  EXPECT_FALSE(links[2].no_value);
  EXPECT_TRUE(links[3].stylesheet);
  EXPECT_FALSE(links[4].stylesheet);
  EXPECT_TRUE(links[5].stylesheet);
}

// --- Decoding --------------------------------------------------------------

// Read in windows of a fixed size, as a page of RESOLVE mode is, a
// comment, bogus comment or raw text element far longer than a window
// passes through: every window's scan settles bytes, so none has to grow
// to hold it. A SCRIPT, a STYLE and a tag are held whole: a scan that
// settles nothing (what makes the reader grow the window) ends the walk.
struct ThroughCase {
  std::string_view open;
  std::string_view close;
  bool held;
};

void PrintTo(const ThroughCase& c, std::ostream* os) {
  *os << "open \"" << c.open << "\"";
}

constexpr ThroughCase kThroughCases[] = {
    {"<!--", "-->", false},
    {"<!--", "", false},  // open up to the page's end
    {"<!DOCTYPE ", ">", false},
    {"<?", ">", false},
    {"</ ", ">", false},
    {"<TITLE>", "</TITLE>", false},
    {"<textarea>", "</TEXTAREA>", false},
    {"<XMP>", "</xmp>", false},
    {"<IFRAME SRC=i.html>", "</IFRAME>", false},
    {"<NOEMBED>", "</NOEMBED>", false},
    {"<NOFRAMES>", "</NOFRAMES>", false},
    {"<SCRIPT>", "</SCRIPT>", true},
    {"<STYLE>", "</STYLE>", true},
    {"<IMG ALT=\"", "\">", true},
};

class ThroughTest : public testing::TestWithParam<ThroughCase> {};

TEST_P(ThroughTest, LongConstructsPassThroughWindows) {
  const ThroughCase& c = GetParam();
  constexpr std::size_t kWindow = 4096;
  const std::string page = "<A HREF=a.html>" + std::string(c.open) +
                           std::string(25 * kWindow, '-') +
                           std::string(c.close) + "<A HREF=b.html>";
  std::vector<std::size_t> begins;
  std::vector<HtmlLink> links;
  WindowScan scan;
  bool held = false;
  for (std::size_t at = 0; at < page.size(); at += scan.done) {
    const std::string_view window = std::string_view(page).substr(at, kWindow);
    scan = find_html_links_in_window(
        window, scan, links, true, at + window.size() == page.size(), kWindow);
    for (const HtmlLink& link : links) begins.push_back(at + link.begin);
    if (scan.done == 0) {
      held = true;
      break;
    }
  }
  EXPECT_EQ(held, c.held);
  if (held) return;
  std::vector<std::size_t> want;
  for (const HtmlLink& link : find_html_links(page, true)) {
    want.push_back(link.begin);
  }
  EXPECT_EQ(begins, want);
}

INSTANTIATE_TEST_SUITE_P(Windows, ThroughTest,
                         testing::ValuesIn(kThroughCases));

struct DecodeCase {
  std::string_view raw;
  std::string_view decoded;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << "raw \"" << c.raw << "\"";
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesAsAnAttributeValue) {
  EXPECT_EQ(decode_attribute_value(GetParam().raw), GetParam().decoded);
}

constexpr DecodeCase kDecodeCases[] = {
    {"a.html?x=1&amp;y=2", "a.html?x=1&y=2"},
    {"&#38;&#x26;&#X26;&#038", "&&&&"},
    // Without ";": taken, except before "=" or a letter or digit.
    {"&amp", "&"},
    {"&amp y", "& y"},
    {"&ampx", "&ampx"},
    {"&amp=", "&amp="},
    {"&amp;x", "&x"},
    {"&AMP", "&"},
    {"&lt&gt", "<>"},
    {"&copy=3", "&copy=3"},
    // The longest name that fits: "&not" in "&notin;" and "&noti".
    {"&notin;", "\xE2\x88\x89"},
    {"&not;x", "\xC2\xACx"},
    {"&noti", "&noti"},
    {"&notit;", "&notit;"},
    {"&AElig", "\xC3\x86"},
    {"&aeligx", "&aeligx"},
    {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
    {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
    {"&nosuch;", "&nosuch;"},
    {"&;&", "&;&"},
    // Numbers: 0, surrogates and past U+10FFFF become U+FFFD; 0x80 to 0x9F
    // are read as windows-1252.
    {"&#0;", "\xEF\xBF\xBD"},
    {"&#xD800;", "\xEF\xBF\xBD"},
    {"&#x110000;", "\xEF\xBF\xBD"},
    {"&#99999999999999;", "\xEF\xBF\xBD"},
    {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
    {"&#x80;", "\xE2\x82\xAC"},
    {"&#150;", "\xE2\x80\x93"},
    {"&#x81;", "\xC2\x81"},
    {"&#x1;", "\x01"},
    {"&#65x", "Ax"},
    {"&#", "&#"},
    {"&#x;", "&#x;"},
    {"&#xg", "&#xg"},
    // The page's own bytes: windows-1252, NUL and line ends as a browser
    // reads them.
    {"caf\xE9", "caf\xC3\xA9"},
    {"\x80\x9F\x81", "\xE2\x82\xAC\xC5\xB8\xC2\x81"},
    {"a\0b"sv,
     "a\xEF\xBF\xBD"
     "b"},
    {"a\r\nb\rc\nd", "a\nb\nc\nd"},
};
INSTANTIATE_TEST_SUITE_P(Values, DecodeTest, testing::ValuesIn(kDecodeCases));

TEST(NamedReferencesTest, EveryNameDecodesToItsReplacement) {
  EXPECT_TRUE(
      std::is_sorted(kNamedReferences.begin(), kNamedReferences.end(),
                     [](const NamedReference& a, const NamedReference& b) {
                       return a.name < b.name;
                     }));
  std::size_t without_semicolon = 0;
  for (const NamedReference& r : kNamedReferences) {
    std::string raw = "&";
    raw.append(r.name);
    EXPECT_EQ(decode_attribute_value(raw), r.replacement) << r.name;
    if (r.name.back() != ';') ++without_semicolon;
  }
  EXPECT_EQ(without_semicolon, 106u);  // the legacy names
}

}  // namespace
}  // namespace veska::transfer
