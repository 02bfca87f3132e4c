// Checks the HTML link finder against gumbo, an HTML5 parser written by
// others: for every page, the link attributes gumbo's tree holds (tag,
// attribute, value offsets, quote and decoded value) are exactly the ones
// find_html_links reports, the META refresh URLs agree with a plain reading
// of gumbo's decoded CONTENT, and every CSS url() lies in a style attribute or
// STYLE element text that gumbo has.
//
//   veska_html_links_gumbo --random COUNT [--seed SEED]
//   veska_html_links_gumbo FILE...
//
// gumbo builds a tree, not a list of tokens, so the random pages keep to
// documents in which the tree holds every start tag the tokenizer emits,
// with the attributes of that tag (see kForbidden and the three page
// families below); a real page that breaks that rule shows up as a
// difference, never as a skip.
#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "transfer/html_links.h"

namespace {

using veska::transfer::decode_attribute_value;
using veska::transfer::find_html_links;
using veska::transfer::HtmlLink;
using veska::transfer::LinkKind;
using veska::transfer::Quote;
using namespace std::literals;

// --- The pages as gumbo reads them --------------------------------------

// gumbo reads UTF-8; the pages are windows-1252. The page goes to gumbo as
// a browser decodes it, and gumbo's offsets come back through `raw_at`.
struct Utf8Page {
  std::string text;
  std::vector<std::size_t> raw_at;  // per byte of text, and one past the end
};

constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

Utf8Page to_utf8(std::string_view raw) {
  Utf8Page page;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    unsigned cp = b;
    if (b >= 0x80 && b < 0xA0) cp = kWindows1252[b - 0x80];
    if (cp < 0x80) {
      page.text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      page.text += static_cast<char>(0xC0 | (cp >> 6));
      page.text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      page.text += static_cast<char>(0xE0 | (cp >> 12));
      page.text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      page.text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    page.raw_at.resize(page.text.size(), i);
  }
  page.raw_at.push_back(raw.size());
  return page;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The rewritten attributes, as the task lists them; IMAGE is IMG to a
// browser.
bool is_link(const std::string& tag, const std::string& attr) {
  static const std::set<std::pair<std::string, std::string>> kLinks = {
      {"a", "href"},
      {"area", "href"},
      {"link", "href"},
      {"base", "href"},
      {"img", "src"},
      {"image", "src"},
      {"frame", "src"},
      {"iframe", "src"},
      {"script", "src"},
      {"embed", "src"},
      {"input", "src"},
      {"bgsound", "src"},
      {"layer", "src"},
      {"ilayer", "src"},
      {"img", "lowsrc"},
      {"image", "lowsrc"},
      {"body", "background"},
      {"table", "background"},
      {"tr", "background"},
      {"td", "background"},
      {"th", "background"},
      {"layer", "background"},
      {"ilayer", "background"},
      {"object", "data"},
      {"applet", "codebase"},
      {"form", "action"},
  };
  return kLinks.count({tag, attr}) != 0;
}

// A plain reading of a refresh CONTENT value, step by step as the browser
// documents it; returns the URL, or "\x01" for none.
std::string reference_refresh(const std::string& in) {
  const std::string none = "\x01";
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t pos = 0;
  const std::size_t n = in.size();
  while (pos < n && space(in[pos])) ++pos;
  std::size_t time_start = pos;
  while (pos < n && digit(in[pos])) ++pos;
  if (pos == time_start && (pos >= n || in[pos] != '.')) return none;
  while (pos < n && (digit(in[pos]) || in[pos] == '.')) ++pos;
  if (pos >= n) return none;
  if (!space(in[pos]) && in[pos] != ';' && in[pos] != ',') return none;
  while (pos < n && space(in[pos])) ++pos;
  if (pos < n && (in[pos] == ';' || in[pos] == ',')) ++pos;
  while (pos < n && space(in[pos])) ++pos;
  if (pos >= n) return none;
  std::string url = in.substr(pos);
  auto is = [&](char upper) {
    return pos < n && (in[pos] == upper || in[pos] == upper + 32);
  };
  bool skip_quotes = !is('U');
  if (!skip_quotes) {
    ++pos;
    if (!is('R')) return url;
    ++pos;
    if (!is('L')) return url;
    ++pos;
    while (pos < n && space(in[pos])) ++pos;
    if (pos >= n || in[pos] != '=') return url;
    ++pos;
    while (pos < n && space(in[pos])) ++pos;
  }
  char quote = 0;
  if (pos < n && (in[pos] == '\'' || in[pos] == '"')) quote = in[pos++];
  url = in.substr(pos);
  if (quote != 0) url = url.substr(0, url.find(quote));
  return url;
}

// --- One page --------------------------------------------------------------

struct Link {
  std::string tag;
  std::string attr;
  std::size_t begin;
  std::size_t end;
  Quote quote;
  bool operator<(const Link& o) const {
    return std::tie(begin, end, tag, attr, quote) <
           std::tie(o.begin, o.end, o.tag, o.attr, o.quote);
  }
};

struct Container {  // a style attribute, a STYLE text or a refresh CONTENT
  std::string tag;
  std::size_t begin;
  std::size_t end;
  std::string value;  // decoded by gumbo
};

struct Figures {
  std::size_t pages = 0;
  std::size_t values = 0;    // link attribute values compared
  std::size_t refresh = 0;   // refresh URLs compared
  std::size_t css = 0;       // url() values placed in a gumbo container
  std::size_t failures = 0;  // pages with a difference
};

class PageCheck {
 public:
  explicit PageCheck(std::string_view raw) : raw_(raw), page_(to_utf8(raw)) {}

  // False with the differences in `problems`.
  bool run(Figures& figures) {
    GumboOutput* out = gumbo_parse_with_options(
        &kGumboDefaultOptions, page_.text.data(), page_.text.size());
    walk(out->document);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    compare(figures);
    return problems_.empty();
  }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  // The page offset of a byte of gumbo's text (or of its end).
  std::size_t raw_offset(const char* p) const {
    return page_.raw_at[static_cast<std::size_t>(p - page_.text.data())];
  }

  void walk(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) {
      for (unsigned i = 0; i < node->v.document.children.length; ++i) {
        walk(static_cast<const GumboNode*>(node->v.document.children.data[i]));
      }
      return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
      return;
    }
    const GumboElement& e = node->v.element;
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) {
      problems_.push_back(
          "foreign content (svg/math): gumbo's tree and the "
          "tokenizer part ways there");
    }
    std::string tag;
    if (e.original_tag.length > 0) {
      // The name as written, up to a space, "/" or ">" (gumbo's own
      // gumbo_tag_from_original_text misses CR; its enum makes IMAGE an
      // IMG). gumbo's original text may begin with a "</>" before the tag.
      std::string_view text(e.original_tag.data, e.original_tag.length);
      while (text.substr(0, 3) == "</>") text.remove_prefix(3);
      std::size_t k = 1;
      while (k < text.size() && std::string_view(" \t\n\r\f/>").find(text[k]) ==
                                    std::string_view::npos) {
        ++k;
      }
      tag = lower(text.substr(1, k - 1));
      for (std::size_t nul = tag.find('\0'); nul != std::string::npos;
           nul = tag.find('\0')) {
        tag.replace(nul, 1, "\xEF\xBF\xBD");
      }
    }
    const char* tag_begin = e.original_tag.data;
    const char* tag_end = tag_begin + e.original_tag.length;
    std::string equiv;
    Container content;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      // Where the value begins: after the name, spaces, "=" and spaces.
      // (gumbo 0.10.1 records the start of an unquoted value that begins
      // with a character reference after that reference, and gives an
      // attribute without a value the name as its original_value; its name
      // positions and value ends are right, so the start comes from there.)
      const char* text_end = page_.text.data() + page_.text.size();
      const char* p = a->original_name.data + a->original_name.length;
      auto skip_space = [&] {
        while (p < text_end && (*p == ' ' || *p == '\t' || *p == '\n' ||
                                *p == '\r' || *p == '\f')) {
          ++p;
        }
      };
      skip_space();
      if (p >= text_end || *p != '=') continue;  // no value
      ++p;
      skip_space();
      if (p >= text_end || *p == '>') continue;  // "HREF=>": no value either
      const GumboStringPiece& v = a->original_value;
      if (e.original_tag.length == 0 || v.data < tag_begin ||
          v.data + v.length > tag_end) {
        problems_.push_back("attribute " + std::string(a->name) + " of <" +
                            tag +
                            "> comes from another tag (merged by the "
                            "tree builder)");
        continue;
      }
      Quote quote = Quote::kNone;
      std::size_t begin = raw_offset(p);
      std::size_t end = raw_offset(v.data + v.length);
      if (*p == '"' || *p == '\'') {
        quote = *p == '"' ? Quote::kDouble : Quote::kSingle;
        if (v.data != p) {
          problems_.push_back("gumbo's quoted value of " +
                              std::string(a->name) +
                              " does not start at its quote");
        }
        ++begin;
        --end;
      }
      const std::string name = a->name;
      if (is_link(tag, name)) {
        gumbo_links_.insert({tag, name, begin, end, quote});
        gumbo_values_.push_back({tag, begin, end, a->value});
      } else if (name == "style") {
        style_attrs_.push_back({tag, begin, end, a->value});
      }
      if (tag == "meta" && name == "http-equiv") equiv = a->value;
      if (tag == "meta" && name == "content") {
        content = {tag, begin, end, a->value};
      }
    }
    if (tag == "meta" && lower(equiv) == "refresh" && !content.tag.empty()) {
      content.value = reference_refresh(content.value);
      refresh_.push_back(content);
    }
    for (unsigned i = 0; i < e.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
      if (tag == "style" && child->type == GUMBO_NODE_TEXT) {
        const GumboText& t = child->v.text;
        const std::size_t begin = raw_offset(t.original_text.data);
        const std::size_t end =
            raw_offset(t.original_text.data + t.original_text.length);
        style_texts_.push_back({tag, begin, end, t.text});
      }
      walk(child);
    }
  }

  static std::string shown(const Link& l, std::string_view raw) {
    const char* q = l.quote == Quote::kDouble   ? "\""
                    : l.quote == Quote::kSingle ? "'"
                                                : "";
    std::string s = "<" + l.tag + " " + l.attr + "=" + q;
    s.append(raw.substr(l.begin, l.end - l.begin));
    s += q;
    s += "> at " + std::to_string(l.begin) + ".." + std::to_string(l.end);
    return s;
  }

  // What gumbo makes of a value: as a browser, but with the control
  // characters of the page (not those of references) as U+FFFD, which
  // gumbo 0.10.1 puts in their place. NUL is decoded that way.
  std::string decode_as_gumbo(std::size_t begin, std::size_t end) const {
    std::string raw(raw_.substr(begin, end - begin));
    for (char& c : raw) {
      const auto b = static_cast<unsigned char>(c);
      if ((b >= 0x01 && b <= 0x08) || b == 0x0B || (b >= 0x0E && b <= 0x1F) ||
          b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 ||
          b == 0x9D) {
        c = '\0';
      }
    }
    return decode_attribute_value(raw);
  }

  static const Container* holder(const std::vector<Container>& list,
                                 const HtmlLink& link) {
    for (const Container& c : list) {
      if (c.begin <= link.begin && link.end <= c.end) return &c;
    }
    return nullptr;
  }

  void compare(Figures& figures) {
    std::set<Link> ours;
    std::vector<const HtmlLink*> refresh_found;
    const std::vector<HtmlLink> links = find_html_links(raw_);
    for (const HtmlLink& l : links) {
      // A BASE HREF of no value names no bytes: gumbo gives it "", as it
      // gives HREF="" (which is compared).
      if (l.no_value) continue;
      const std::string_view bytes = raw_.substr(l.begin, l.end - l.begin);
      if (l.kind == LinkKind::kAttribute) {
        ours.insert(
            {l.tag, std::string(l.attribute), l.begin, l.end, l.value_quote});
      } else if (l.kind == LinkKind::kRefresh) {
        refresh_found.push_back(&l);
      } else {
        const bool in_attr = !l.attribute.empty();
        const Container* c = holder(in_attr ? style_attrs_ : style_texts_, l);
        const std::string url =
            in_attr ? decode_as_gumbo(l.begin, l.end) : std::string(bytes);
        if (c == nullptr || (in_attr && c->tag != l.tag)) {
          problems_.push_back("url(" + std::string(bytes) + ") of <" + l.tag +
                              "> at " + std::to_string(l.begin) +
                              " is in no style gumbo has");
        } else if (in_attr && c->value.find(url) == std::string::npos) {
          problems_.push_back("url(" + url + ") is not in gumbo's style \"" +
                              c->value + "\"");
        } else {
          ++figures.css;
        }
      }
    }
    for (const Link& l : gumbo_links_) {
      if (ours.count(l) == 0) {
        problems_.push_back("gumbo only: " + shown(l, raw_));
      }
    }
    for (const Link& l : ours) {
      if (gumbo_links_.count(l) == 0) {
        problems_.push_back("ours only:  " + shown(l, raw_));
      }
    }
    for (const Container& v : gumbo_values_) {
      const std::string decoded = decode_as_gumbo(v.begin, v.end);
      if (decoded != v.value) {
        problems_.push_back("value at " + std::to_string(v.begin) +
                            " decodes to \"" + decoded + "\", gumbo has \"" +
                            v.value + "\"");
      }
      ++figures.values;
    }
    // Refresh: one URL in each CONTENT that has one, none elsewhere.
    for (const Container& r : refresh_) {
      const HtmlLink* found = nullptr;
      for (const HtmlLink* l : refresh_found) {
        if (r.begin <= l->begin && l->end <= r.end) found = l;
      }
      const std::string want = r.value;
      const std::string got = found == nullptr
                                  ? std::string("\x01")
                                  : decode_as_gumbo(found->begin, found->end);
      const bool empty_unquoted = want.empty() && found == nullptr;
      if (got != want && !empty_unquoted) {
        problems_.push_back("refresh URL at " + std::to_string(r.begin) +
                            ": ours \"" + got + "\", reference on gumbo's \"" +
                            want + "\"");
      }
      ++figures.refresh;
    }
    for (const HtmlLink* l : refresh_found) {
      if (holder(refresh_, *l) == nullptr) {
        problems_.push_back("refresh URL at " + std::to_string(l->begin) +
                            " in no META refresh gumbo has");
      }
    }
  }

  std::string_view raw_;
  Utf8Page page_;
  std::set<Link> gumbo_links_;
  std::vector<Container> gumbo_values_;  // the same values, decoded
  std::vector<Container> style_attrs_;
  std::vector<Container> style_texts_;
  std::vector<Container> refresh_;
  std::vector<std::string> problems_;
};

// --- Random pages ------------------------------------------------------------

class Random {
 public:
  explicit Random(std::uint64_t seed)
      : state_(seed * 0x9E3779B97F4A7C15ull | 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(next() % n);
  }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

const char* const kBodyTags[] = {
    "a",      "area",    "link",     "base",   "img",      "image",
    "iframe", "script",  "embed",    "input",  "bgsound",  "layer",
    "ilayer", "table",   "object",   "applet", "meta",     "style",
    "xmp",    "noembed", "noframes", "title",  "textarea", "p",
    "b",      "font",    "div",      "span",   "br",       "hr",
    "center", "map",     "noscript", "h1",     "li",       "x-y",
    "a0",     "img",     "a",        "a",      "meta",     "script",
};
const char* const kCellTags[] = {"td", "th", "tr"};
const char* const kAttrNames[] = {
    "href",   "src",    "lowsrc",     "background", "data", "codebase",
    "action", "style",  "http-equiv", "content",    "alt",  "name",
    "target", "border", "hre",        "hreff",      "srcs", "x",
    "=",      "a\"b",   "<",          "href",       "src",  "style",
};
const std::string_view kValues[] = {
    "a.html",
    "doc3.html#x",
    " x.html ",
    "x y",
    "&amp;",
    "&amp",
    "a&ampb",
    "&#38;",
    "&#x26;",
    "&lt",
    "&notit;",
    "&#0;",
    "&#x80;",
    "&#150;",
    "&#xD800;",
    "&#1114112;",
    "&#x110000;",
    "&AElig",
    "&aeligx",
    "&#X41",
    "&#",
    "&#x;",
    "refresh",
    "REFRESH",
    "&#114;efresh",
    "5; URL=next.html",
    "0;url='x.html'",
    "0, url = \"q.html\"",
    "3;http://h/",
    "1.5 ; u",
    ".5;URL",
    "0;URL=&quot;z.html&quot;",
    "x",
    "",
    "background:url(a.gif)",
    "color:red; background: URL( 'b.gif' )",
    "url(&quot;c.gif&quot;)",
    "/*url(no)*/url(yes)",
    "\\75rl(esc)",
    "5url(dim)",
    "url(a b)",
    "url(\"s\"",
    ">",
    "<",
    "=",
    "`",
    "\"",
    "'",
    "\x80",
    "\xE9",
    "\x9D",
    "\0"sv,
    "a\0b"sv,
    "\r\n",
    "/",
    "-->",
    "<!--",
    "\f",
};
const std::string_view kRaw[] = {
    "<",
    ">",
    "/",
    "/>",
    "=",
    "\"",
    "'",
    " ",
    "\n",
    "\r",
    "\r\n",
    "\t",
    "\f",
    "<!--",
    "-->",
    "--!>",
    "<!-->",
    "<!--->",
    "-",
    "--",
    "<!",
    "<?",
    "<?xml x>",
    "<!DOCTYPE html>",
    "<!doctype",
    "<![CDATA[",
    "]]>",
    "</",
    "</ ",
    "</>",
    "&amp;",
    "&",
    "text",
    "\x80",
    "\xFF",
    "\xA0",
    "<script>",
    "</script>",
    "<!--<script>",
    "</script >",
    "<SCRIPT>",
    "</scripT/>",
    "<style>",
    "</style>",
    "<title>",
    "</title>",
    "<textarea>",
    "</textarea>",
    "<xmp>",
    "</xmp>",
    "<iframe>",
    "</iframe>",
    "<noembed>",
    "</noembed>",
    "<noframes>",
    "</noframes>",
    "url(",
    ")",
    "'a.gif'",
    "/*",
    "*/",
    "</a href=x>",
    "</title foo=\">\">",
    "<a",
    "<img",
    "href=",
    "src=",
    "<scrip",
    "</scrip",
    "<!-- <a href=c> -->",
    "--!",
    "<<a",
};
const char* const kQuotes[] = {"\"", "'", ""};
const char* const kSpaces[] = {" ",    " ",  " ",  "\n", "\t",
                               "\r\n", "\f", "  ", "\r"};

bool forbidden(std::string_view page, int family) {
  static const char* const kForbidden[] = {
      // The tree builder merges these into the elements it made already.
      "<body",
      "<html",
      "<head",
      // Outside a FRAMESET the tree builder drops FRAME; FRAMESET empties
      // the body.
      "<frame",
      // Inside SELECT it drops most tags, raw text ones included.
      "<select",
      "<option",
      "<optgroup",
      "<keygen",
      // Foreign content: CDATA sections, no raw text for STYLE and the like.
      "<svg",
      "<math",
      // ISINDEX becomes a FORM with an ACTION taken from it; TEMPLATE
      // contents and CAPTION/COLGROUP change the table modes.
      "<isindex",
      "<template",
      "<caption",
      "<col",
  };
  const std::string low = lower(page);
  for (const char* f : kForbidden) {
    if (low.find(f) != std::string::npos) return true;
  }
  // A second FORM inside the first is dropped.
  const std::size_t form = low.find("<form");
  if (form != std::string::npos &&
      low.find("<form", form + 1) != std::string::npos) {
    return true;
  }
  // Outside a table the tree builder drops TD, TH and TR; in the table page
  // the table is never closed.
  if (family == 0) {
    for (const char* f : {"<td", "<th", "<tr"}) {
      if (low.find(f) != std::string::npos) return true;
    }
  }
  if (family == 1 && low.find("</table") != std::string::npos) return true;
  return false;
}

std::string random_case(Random& r, std::string_view s) {
  std::string out(s);
  const std::size_t mode = r.below(3);
  for (char& c : out) {
    const bool up = mode == 1 || (mode == 2 && r.one_in(2));
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One of the link attributes of tag `name`, or "style".
std::string link_attribute(Random& r, std::string_view name) {
  static const char* const kAll[] = {"href", "src",      "lowsrc", "background",
                                     "data", "codebase", "action", "style"};
  std::vector<std::string> fit;
  for (const char* a : kAll) {
    if (is_link(std::string(name), a)) fit.emplace_back(a);
  }
  if (fit.empty() || r.one_in(4)) return "style";
  return fit[r.below(fit.size())];
}

// A value for `quote` ("\"", "'" or "" unquoted) that stays one value.
std::string tidy_value(Random& r, char quote) {
  for (;;) {
    std::string v;
    for (std::size_t k = r.below(3) + 1; k > 0; --k) v += r.pick(kValues);
    bool ok = true;
    for (char c : v) {
      if (quote != 0 ? c == quote
                     : (c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                        c == '\f' || c == '>')) {
        ok = false;
      }
    }
    if (quote == 0 && (v.empty() || v[0] == '"' || v[0] == '\'')) ok = false;
    if (ok) return v;
  }
}

// A tag with its attributes; `tidy` keeps every value well closed.
std::string random_tag(Random& r, std::string_view name, bool tidy) {
  std::string t = "<" + random_case(r, name);
  for (std::size_t k = r.below(5); k > 0; --k) {
    t += tidy ? std::string(r.pick(kSpaces))
              : (r.one_in(8) ? "/" : std::string(r.pick(kSpaces)));
    std::string attr = r.pick(kAttrNames);
    if (r.one_in(2)) attr = link_attribute(r, name);
    if (tidy && (attr == "=" || attr == "a\"b" || attr == "<")) attr = "title";
    t += random_case(r, attr);
    if (r.one_in(5)) continue;  // no value
    if (r.one_in(3)) t += r.pick(kSpaces);
    t += "=";
    if (r.one_in(3)) t += r.pick(kSpaces);
    const std::size_t q = r.below(3);
    const char quote = q == 0 ? '"' : q == 1 ? '\'' : 0;
    std::string value;
    if (tidy || !r.one_in(4)) {
      value = tidy_value(r, quote);
    } else {
      value = r.pick(kValues);
    }
    if (quote != 0) t += quote;
    t += value;
    if (quote != 0 && (tidy || !r.one_in(10))) t += quote;
  }
  if (!tidy && r.one_in(6)) t += r.pick(kSpaces);
  t += (r.one_in(6) ? "/>" : ">");
  return t;
}

// A META refresh, its CONTENT in pieces that the refresh steps tell apart.
std::string random_refresh(Random& r) {
  static const std::string_view kPieces[] = {
      "0",     "5",         "1.5",      ".5",    "x",
      " ",     "\t",        ";",        ",",     "; ",
      "url",   "URL",       "Url",      "u",     "ur",
      "=",     " = ",       "'",        "\"",    "&quot;",
      "&#39;", "next.html", "a b.html", "&amp;", "http://h/x?a=1&b=2",
      "#top",  "\r\n",      "-",
  };
  std::string content;
  for (std::size_t k = r.below(7) + 1; k > 0; --k) content += r.pick(kPieces);
  std::string quote = r.pick(kQuotes);
  if (!quote.empty() && content.find(quote) != std::string::npos) quote = "\"";
  if (content.find('"') != std::string::npos) quote = "'";
  if (content.find('\'') != std::string::npos && quote == "'") {
    content.erase(std::remove(content.begin(), content.end(), '\''),
                  content.end());
  }
  if (quote.empty() &&
      content.find_first_of(" \t\r\n>\"'") != std::string::npos) {
    quote = "\"";
    content.erase(std::remove(content.begin(), content.end(), '"'),
                  content.end());
  }
  const std::string equiv = r.one_in(4) ? "Refresh" : "REFRESH";
  std::string tag = "<meta";
  if (r.one_in(2)) {
    tag += " http-equiv=" + equiv + " content=" + quote + content + quote;
  } else {
    tag +=
        " CONTENT=" + quote + content + quote + " HTTP-EQUIV=\"" + equiv + "\"";
  }
  return tag + (r.one_in(3) ? "/>" : ">");
}

// Family 0: a body; 1: a table that stays open, with cells; 2: a frameset.
// The random part after the fixed start of the page is drawn again while it
// holds a forbidden piece; `redrawn` counts that.
std::string random_page(Random& r, int family, std::size_t& redrawn) {
  std::string page = r.one_in(2) ? "<!DOCTYPE html>" : "";
  if (family == 2) {
    page += "<html><head><title>f</title></head>";
    page += random_tag(r, "frameset", true);
    for (std::size_t k = r.below(12) + 1; k > 0; --k) {
      const std::size_t what = r.below(6);
      if (what < 3) {
        page += random_tag(r, "frame", true);
      } else if (what == 3) {
        page += random_tag(r, "frameset", true);
      } else if (what == 4) {
        // Raw text: anything goes but its own end tag.
        std::string inside;
        for (std::size_t m = r.below(10); m > 0; --m) {
          inside += r.one_in(2) ? random_tag(r, r.pick(kBodyTags), false)
                                : std::string(r.pick(kRaw));
        }
        if (lower(inside).find("</noframes") != std::string::npos) {
          ++redrawn;
          inside.clear();
        }
        page += "<noframes>" + inside + "</NOFRAMES>";
      } else {
        page += r.one_in(2) ? "<!-- a comment -->" : r.pick(kSpaces);
      }
    }
    return page;
  }
  page += "<html><head></head>";
  page += random_tag(r, "body", true);
  if (family == 1) page += random_tag(r, "table", true);
  for (;;) {
    std::string part;
    for (std::size_t k = r.below(60) + 1; k > 0; --k) {
      const std::size_t what = r.below(20);
      if (what < 9) {
        const char* name = (family == 1 && r.one_in(3)) ? r.pick(kCellTags)
                                                        : r.pick(kBodyTags);
        if (r.one_in(40)) name = "form";
        if (r.one_in(12)) {
          part += random_refresh(r);
          continue;
        }
        if (r.one_in(200)) name = "plaintext";
        part += random_tag(r, name, false);
      } else if (what < 11) {
        const char* name = r.pick(kBodyTags);
        part += "</" + random_case(r, name) +
                (r.one_in(3) ? " href=\">\"" : "") + ">";
      } else if (what < 12) {
        part += std::string(1, '\0');
      } else {
        part += r.pick(kRaw);
      }
    }
    if (!forbidden(part, family)) return page + part;
    ++redrawn;
  }
}

bool check_page(std::string_view raw, const std::string& label,
                Figures& figures) {
  ++figures.pages;
  PageCheck check(raw);
  if (check.run(figures)) return true;
  ++figures.failures;
  // VESKA_GUMBO_KEEP=DIR keeps each page that differs as DIR/<n>.htm.
  if (const char* keep = std::getenv("VESKA_GUMBO_KEEP")) {
    const std::string path =
        std::string(keep) + "/" + std::to_string(figures.failures) + ".htm";
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(raw.data(), 1, raw.size(), out);
      std::fclose(out);
    }
  }
  if (figures.failures <= 10) {
    std::printf("DIFFERENCE in %s:\n", label.c_str());
    for (const std::string& p : check.problems())
      std::printf("  %s\n", p.c_str());
    std::string shown;
    for (char c : raw.substr(0, 1500)) {
      const auto b = static_cast<unsigned char>(c);
      if ((b >= 0x20 && b < 0x7F) || c == '\n') {
        shown += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        shown += hex;
      }
    }
    std::printf("  page: %s\n", shown.c_str());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Figures figures;
  std::vector<std::string> files;
  std::size_t random = 0;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--random" && i + 1 < argc) {
      random = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      files.push_back(arg);
    }
  }
  for (const std::string& file : files) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
      std::printf("cannot read %s\n", file.c_str());
      return 2;
    }
    std::string raw;
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) {
      raw.append(block, n);
    }
    std::fclose(in);
    check_page(raw, file, figures);
  }
  std::size_t rejected = 0;
  for (std::size_t k = 0; k < random; ++k) {
    Random r(seed + k);
    const int family = static_cast<int>(k % 3);
    const std::string page = random_page(r, family, rejected);
    check_page(page,
               "random page " + std::to_string(k) + " (seed " +
                   std::to_string(seed + k) + ", family " +
                   std::to_string(family) + ")",
               figures);
  }
  std::printf(
      "%zu pages (%zu random, %zu regenerated for a forbidden piece), %zu "
      "link values, %zu refresh URLs, %zu url() compared; %zu pages differ\n",
      figures.pages, random, rejected, figures.values, figures.refresh,
      figures.css, figures.failures);
  return figures.failures == 0 ? 0 : 1;
}
