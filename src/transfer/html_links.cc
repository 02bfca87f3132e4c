// A browser's HTML tokenizer cut down to what decides where links are: tags,
// attributes and their quotes, comments, DOCTYPEs, bogus comments and the raw
// text of SCRIPT, STYLE and the like; CSS tokens for url(...); the refresh
// steps for META. Offsets come from the page as written.
#include "transfer/html_links.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/coding.h"
#include "transfer/char_refs.h"
#include "transfer/css_url.h"
#include "transfer/script_writes.h"

namespace veska::transfer {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Byte classes for the hot loops.
enum : unsigned char {
  kSpace = 1,         // tab, LF, FF, CR, space (CR counts: a browser reads
                      // CR LF and CR as LF before it tokenizes)
  kEndsTagName = 2,   // space, "/", ">"
  kEndsAttrName = 4,  // space, "/", ">", "="
  kEndsUnquoted = 8,  // space, ">"
  kAlpha = 16,        // ASCII letters
  kDigit = 32,        // ASCII digits
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  for (std::size_t c : {0x09u, 0x0Au, 0x0Cu, 0x0Du, 0x20u}) {
    t[c] = kSpace | kEndsTagName | kEndsAttrName | kEndsUnquoted;
  }
  t['/'] = kEndsTagName | kEndsAttrName;
  t['>'] = kEndsTagName | kEndsAttrName | kEndsUnquoted;
  t['='] = kEndsAttrName;
  for (int c = 'a'; c <= 'z'; ++c) {
    t[static_cast<std::size_t>(c)] = kAlpha;
    const int upper = c - 'a' + 'A';
    t[static_cast<std::size_t>(upper)] = kAlpha;
  }
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = kDigit;
  return t;
}
constexpr std::array<unsigned char, 256> kClasses = make_classes();

inline bool has(unsigned char c, unsigned char cls) {
  return (kClasses[c] & cls) != 0;
}
inline unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Whether s[at, at + name.size()) is `name` (lower-case) in any case.
bool equals_folded(std::string_view s, std::size_t at, std::string_view name) {
  if (at > s.size() || s.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower(byte_at(s, at + i)) != static_cast<unsigned char>(name[i])) {
      return false;
    }
  }
  return true;
}

// --- Tags and attributes that matter -------------------------------------

enum class Text : unsigned char { kData, kRcdata, kRawtext, kScript, kPlain };

enum Attr : unsigned char {
  kHref,
  kSrc,
  kLowsrc,
  kBackground,
  kData,
  kCodebase,
  kAction,
  kStyle,
  kHttpEquiv,
  kContent,
  kRel,
  kAttrCount,
  kOtherAttr = kAttrCount,
};
constexpr std::array<std::string_view, kAttrCount> kAttrNames = {
    "href",   "src",   "lowsrc",     "background", "data", "codebase",
    "action", "style", "http-equiv", "content",    "rel",
};

constexpr unsigned bit(Attr a) { return 1u << a; }

struct TagInfo {
  std::string_view name;
  unsigned links;  // the attributes rewritten on this tag
  Text text;       // what follows its start tag
};

constexpr unsigned kImgLinks = bit(kSrc) | bit(kLowsrc);
constexpr unsigned kLayerLinks = bit(kSrc) | bit(kBackground);

constexpr std::array<TagInfo, 31> kTags = {{
    {"a", bit(kHref), Text::kData},
    {"area", bit(kHref), Text::kData},
    {"link", bit(kHref), Text::kData},
    {"base", bit(kHref), Text::kData},
    {"img", kImgLinks, Text::kData},
    // A browser builds an IMG from <IMAGE>.
    {"image", kImgLinks, Text::kData},
    {"frame", bit(kSrc), Text::kData},
    {"iframe", bit(kSrc), Text::kRawtext},
    {"script", bit(kSrc), Text::kScript},
    {"embed", bit(kSrc), Text::kData},
    {"input", bit(kSrc), Text::kData},
    {"bgsound", bit(kSrc), Text::kData},
    {"layer", kLayerLinks, Text::kData},
    {"ilayer", kLayerLinks, Text::kData},
    {"body", bit(kBackground), Text::kData},
    {"table", bit(kBackground), Text::kData},
    {"tr", bit(kBackground), Text::kData},
    {"td", bit(kBackground), Text::kData},
    {"th", bit(kBackground), Text::kData},
    {"object", bit(kData), Text::kData},
    {"applet", bit(kCodebase), Text::kData},
    {"form", bit(kAction), Text::kData},
    {"meta", 0, Text::kData},
    {"style", 0, Text::kRawtext},
    {"xmp", 0, Text::kRawtext},
    {"noembed", 0, Text::kRawtext},
    {"noframes", 0, Text::kRawtext},
    {"title", 0, Text::kRcdata},
    {"textarea", 0, Text::kRcdata},
    {"plaintext", 0, Text::kPlain},
    {"", 0, Text::kData},  // any other tag
}};
constexpr std::size_t kOtherTag = kTags.size() - 1;
constexpr std::size_t kMetaTag = 22;
constexpr std::size_t kStyleTag = 23;
constexpr std::size_t kLinkTag = 2;
constexpr std::size_t kBaseTag = 3;
static_assert(kTags[kLinkTag].name == "link");
static_assert(kTags[kBaseTag].name == "base");
static_assert(kTags[kMetaTag].name == "meta");
static_assert(kTags[kStyleTag].name == "style");
constexpr std::size_t kLongestTagName = 9;
constexpr std::size_t kLongestAttrName = 10;

// Hot path: every tag and attribute name of the page comes here, so the
// names are found by their first letter and length, one table look-up
// leaving at most a few candidates for a whole comparison.
template <std::size_t kLongest>
struct NameIndex {
  // The names of each first letter (a to z) and length, as a bit mask.
  std::array<std::array<std::uint32_t, kLongest + 1>, 26> masks{};
};

template <std::size_t kLongest, std::size_t kCount, typename Name>
constexpr NameIndex<kLongest> make_name_index(
    const std::array<Name, kCount>& names, std::size_t count,
    std::string_view (*name_of)(const Name&)) {
  static_assert(kCount <= 32);
  NameIndex<kLongest> index;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = name_of(names[i]);
    index.masks[static_cast<std::size_t>(name[0] - 'a')][name.size()] |=
        std::uint32_t{1} << i;
  }
  return index;
}

constexpr std::string_view tag_name_of(const TagInfo& tag) { return tag.name; }
constexpr std::string_view attr_name_of(const std::string_view& name) {
  return name;
}
constexpr auto kTagIndex =
    make_name_index<kLongestTagName>(kTags, kOtherTag, tag_name_of);
constexpr auto kAttrIndex =
    make_name_index<kLongestAttrName>(kAttrNames, kAttrCount, attr_name_of);

// The index of s[begin, end) among the names `index` holds, or `none`.
template <typename Index, typename Names, typename NameOf>
std::size_t find_name(std::string_view s, std::size_t begin, std::size_t end,
                      const Index& index, const Names& names, NameOf name_of,
                      std::size_t none) {
  const std::size_t len = end - begin;
  if (len == 0 || len >= index.masks[0].size()) return none;
  const std::size_t letter = lower(byte_at(s, begin)) - std::size_t{'a'};
  if (letter >= 26) return none;
  for (std::uint32_t mask = index.masks[letter][len]; mask != 0;
       mask &= mask - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(mask));
    if (equals_folded(s, begin, name_of(names[i]))) return i;
  }
  return none;
}

std::size_t find_tag(std::string_view s, std::size_t begin, std::size_t end) {
  return find_name(s, begin, end, kTagIndex, kTags, tag_name_of, kOtherTag);
}

Attr find_attr(std::string_view s, std::size_t begin, std::size_t end) {
  return static_cast<Attr>(find_name(s, begin, end, kAttrIndex, kAttrNames,
                                     attr_name_of, kOtherAttr));
}

// The first occurrence of each attribute that matters in one tag.
struct TagAttr {
  Attr attr;
  Quote quote;
  bool valued;  // has bytes, or quotes
  std::size_t begin;
  std::size_t end;
};

struct TagAttrs {
  std::array<TagAttr, kAttrCount> list;
  std::size_t count = 0;
  unsigned seen = 0;
  const TagAttr* get(Attr a) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (list[i].attr == a) return &list[i];
    }
    return nullptr;
  }
};

// Reads the attributes of a tag from `p` (right after its name) through its
// ">". Returns the offset after the ">", or kNone when the page ends first.
// With `attrs` null (an end tag) the attributes are only stepped over.
std::size_t read_attributes(std::string_view s, std::size_t p,
                            TagAttrs* attrs) {
  const std::size_t n = s.size();
  const char* data = s.data();
  auto record = [&](std::size_t name_begin, std::size_t name_end, Quote quote,
                    bool valued, std::size_t begin, std::size_t end) {
    if (attrs == nullptr) return;
    const Attr a = find_attr(s, name_begin, name_end);
    if (a == kOtherAttr || (attrs->seen & bit(a)) != 0) return;
    attrs->seen |= bit(a);
    attrs->list[attrs->count++] = {a, quote, valued, begin, end};
  };
  for (;;) {
    // Before the attribute name; a "/" (self-closing) changes nothing here.
    while (p < n && (has(byte_at(s, p), kSpace) || s[p] == '/')) ++p;
    if (p >= n) return kNone;
    if (s[p] == '>') return p + 1;
    // The name: its first byte is taken even when it is "=".
    const std::size_t name_begin = p++;
    while (p < n && !has(byte_at(s, p), kEndsAttrName)) ++p;
    const std::size_t name_end = p;
    while (p < n && has(byte_at(s, p), kSpace)) ++p;
    if (p >= n) return kNone;
    if (s[p] != '=') {  // no value: "/", ">" or the next name follow
      record(name_begin, name_end, Quote::kNone, false, p, p);
      continue;
    }
    ++p;
    while (p < n && has(byte_at(s, p), kSpace)) ++p;
    if (p >= n) return kNone;
    const char c = s[p];
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(data + p + 1, c, n - p - 1);
      if (q == nullptr) return kNone;
      const auto close =
          static_cast<std::size_t>(static_cast<const char*>(q) - data);
      record(name_begin, name_end, c == '"' ? Quote::kDouble : Quote::kSingle,
             true, p + 1, close);
      p = close + 1;
      continue;
    }
    if (c == '>') {  // "HREF=>": an empty value
      record(name_begin, name_end, Quote::kNone, false, p, p);
      return p + 1;
    }
    const std::size_t value_begin = p;
    while (p < n && !has(byte_at(s, p), kEndsUnquoted)) ++p;
    record(name_begin, name_end, Quote::kNone, true, value_begin, p);
    if (p >= n) return kNone;
  }
}

// --- Raw text ----------------------------------------------------------

// Whether "</" + `name` + a space, "/" or ">" begins at s[p - 2], p being
// the offset after "</".
bool closes(std::string_view s, std::size_t p, std::string_view name) {
  return equals_folded(s, p, name) && p + name.size() < s.size() &&
         has(byte_at(s, p + name.size()), kEndsTagName);
}

// The offset of the "<" of the end tag that closes RCDATA or RAWTEXT from
// `p`, or kNone.
std::size_t find_raw_text_end(std::string_view s, std::size_t p,
                              std::string_view name) {
  const char* data = s.data();
  while (p < s.size()) {
    const void* lt = std::memchr(data + p, '<', s.size() - p);
    if (lt == nullptr) return kNone;
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(lt) - data);
    if (at + 1 < s.size() && s[at + 1] == '/' && closes(s, at + 2, name)) {
      return at;
    }
    p = at + 1;
  }
  return kNone;
}

// The offset of the "<" of the "</script" that ends script data from `p`,
// or kNone. Follows the escaped ("<!--") and double-escaped ("<!--
// <script>") states, in which a "</script" may or may not end it.
std::size_t find_script_end(std::string_view s, std::size_t p) {
  enum class State {
    kData,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kDouble,
    kDoubleDash,
    kDoubleDashDash,
  };
  const std::size_t n = s.size();
  const char* data = s.data();
  State state = State::kData;
  // After a "<" at p - 1 in the escaped states.
  auto escaped_less_than = [&](std::size_t& i, std::size_t lt) -> bool {
    if (i < n && s[i] == '/') {
      if (closes(s, i + 1, "script")) {
        i = lt;
        return true;
      }
      ++i;
      state = State::kEscaped;
      return false;
    }
    if (i < n && has(byte_at(s, i), kAlpha)) {  // perhaps "<script"
      std::size_t j = i;
      while (j < n && has(byte_at(s, j), kAlpha)) ++j;
      if (j < n && has(byte_at(s, j), kEndsTagName)) {
        state = (j - i == 6 && equals_folded(s, i, "script")) ? State::kDouble
                                                              : State::kEscaped;
        i = j + 1;
      } else {
        i = j;
        state = State::kEscaped;
      }
      return false;
    }
    state = State::kEscaped;
    return false;
  };
  auto double_less_than = [&](std::size_t& i) {
    state = State::kDouble;
    if (i >= n || s[i] != '/') return;
    std::size_t j = i + 1;
    while (j < n && has(byte_at(s, j), kAlpha)) ++j;
    if (j < n && has(byte_at(s, j), kEndsTagName)) {
      if (j - i - 1 == 6 && equals_folded(s, i + 1, "script")) {
        state = State::kEscaped;
      }
      i = j + 1;
    } else {
      i = j;
    }
  };
  // The next "-" or "<" from i, or n.
  auto next_dash_or_lt = [&](std::size_t i) {
    while (i < n && s[i] != '-' && s[i] != '<') ++i;
    return i;
  };
  std::size_t i = p;
  while (i < n) {
    switch (state) {
      case State::kData: {
        const void* lt = std::memchr(data + i, '<', n - i);
        if (lt == nullptr) return kNone;
        const auto at =
            static_cast<std::size_t>(static_cast<const char*>(lt) - data);
        i = at + 1;
        if (i < n && s[i] == '/') {
          if (closes(s, i + 1, "script")) return at;
          ++i;
        } else if (i < n && s[i] == '!') {
          ++i;
          if (i + 1 < n && s[i] == '-' && s[i + 1] == '-') {
            i += 2;
            state = State::kEscapedDashDash;
          } else if (i < n && s[i] == '-') {
            ++i;  // "<!-" then anything but "-": script data again
          }
        }
        break;
      }
      case State::kEscaped:
      case State::kDouble: {
        const std::size_t j = next_dash_or_lt(i);
        if (j >= n) return kNone;
        i = j + 1;
        const bool escaped = state == State::kEscaped;
        if (s[j] == '-') {
          state = escaped ? State::kEscapedDash : State::kDoubleDash;
        } else if (escaped) {
          if (escaped_less_than(i, j)) return i;
        } else {
          double_less_than(i);
        }
        break;
      }
      case State::kEscapedDash:
      case State::kEscapedDashDash:
      case State::kDoubleDash:
      case State::kDoubleDashDash: {
        const bool escaped =
            state == State::kEscapedDash || state == State::kEscapedDashDash;
        const bool dash_dash =
            state == State::kEscapedDashDash || state == State::kDoubleDashDash;
        const char c = s[i++];
        if (c == '-') {
          state = escaped ? State::kEscapedDashDash : State::kDoubleDashDash;
        } else if (c == '<') {
          if (escaped) {
            if (escaped_less_than(i, i - 1)) return i;
          } else {
            double_less_than(i);
          }
        } else if (c == '>' && dash_dash) {
          state = State::kData;
        } else {
          state = escaped ? State::kEscaped : State::kDouble;
        }
        break;
      }
    }
  }
  return kNone;
}

// The offset of the first "-->" or "--!>" from p, or kNone. A search from
// any offset up to it finds the same; one that found none in s looked at
// every offset but the last 3 in full.
std::size_t find_comment_close(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  const char* data = s.data();
  while (p < n) {
    const void* dash = std::memchr(data + p, '-', n - p);
    if (dash == nullptr) return kNone;
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(dash) - data);
    if (at + 2 < n && s[at + 1] == '-') {
      if (s[at + 2] == '>') return at;  // "-->"
      if (at + 3 < n && s[at + 2] == '!' && s[at + 3] == '>') return at;
    }
    p = at + 1;
  }
  return kNone;
}

// The offset after the comment close at `close` (find_comment_close's), or
// the page's end when there is none.
std::size_t after_comment_close(std::string_view s, std::size_t close) {
  if (close == kNone) return s.size();
  return close + (s[close + 2] == '>' ? 3 : 4);
}

// The offset after the comment that "<!--" opens at p - 4.
std::size_t skip_comment(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  if (p < n && s[p] == '>') return p + 1;                         // "<!-->"
  if (p + 1 < n && s[p] == '-' && s[p + 1] == '>') return p + 2;  // "<!--->"
  return after_comment_close(s, find_comment_close(s, p));
}

// The offset of the next ">" from p, or kNone.
std::size_t find_gt(std::string_view s, std::size_t p) {
  if (p >= s.size()) return kNone;
  const void* gt = std::memchr(s.data() + p, '>', s.size() - p);
  if (gt == nullptr) return kNone;
  return static_cast<std::size_t>(static_cast<const char*>(gt) - s.data());
}

// The offset after the next ">" from p, or the page's end.
std::size_t skip_to_gt(std::string_view s, std::size_t p) {
  const std::size_t gt = find_gt(s, p);
  return gt == kNone ? s.size() : gt + 1;
}

// Where a search from p for a close of `length` bytes that found none in
// s may start again once more bytes follow: at the last length - 1 bytes,
// which may begin one (every earlier offset was read in full).
std::size_t before_last(std::size_t n, std::size_t p, std::size_t length) {
  return n - p >= length ? n - length + 1 : p;
}

// --- META refresh ----------------------------------------------------------

struct Span {
  std::size_t begin;
  std::size_t end;
  Quote quote;
};

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The URL of a refresh CONTENT value ("5; URL='next.html'"), read as a
// browser reads it: a time, then ";" or ",", then perhaps "url=" and a
// quote. False when there is none (a refresh of the page itself, or a value
// the browser rejects).
bool refresh_url(std::string_view v, Span& span) {
  const std::size_t n = v.size();
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < n && is_ascii_space(byte_at(v, i))) ++i;
  };
  skip_space();
  const std::size_t digits = i;
  while (i < n && has(byte_at(v, i), kDigit)) ++i;
  if (i == digits && (i >= n || v[i] != '.')) return false;
  while (i < n && (has(byte_at(v, i), kDigit) || v[i] == '.')) ++i;
  if (i >= n) return false;
  if (!is_ascii_space(byte_at(v, i)) && v[i] != ';' && v[i] != ',') {
    return false;
  }
  skip_space();
  if (i < n && (v[i] == ';' || v[i] == ',')) ++i;
  skip_space();
  if (i >= n) return false;
  span = {i, n, Quote::kNone};
  if (lower(byte_at(v, i)) == 'u') {
    // "url=" may follow; without its "=" the whole rest is the URL.
    ++i;
    if (i >= n || lower(byte_at(v, i)) != 'r') return true;
    ++i;
    if (i >= n || lower(byte_at(v, i)) != 'l') return true;
    ++i;
    skip_space();
    if (i >= n || v[i] != '=') return true;
    ++i;
    skip_space();
  }
  Quote quote = Quote::kNone;
  if (i < n && (v[i] == '\'' || v[i] == '"')) {
    quote = v[i] == '"' ? Quote::kDouble : Quote::kSingle;
    const std::size_t close = v.find(v[i], i + 1);
    span = {i + 1, close == kNone ? n : close, quote};
  } else {
    span = {i, n, Quote::kNone};
  }
  return true;
}

// --- The page ----------------------------------------------------------

class Finder {
 public:
  Finder(std::string_view page, std::vector<HtmlLink>& links,
         bool script_writes)
      : s_(page), links_(links), script_writes_(script_writes) {}

  // Scans the page, or with `safe_end` below its size a window of it: then
  // it stops at the first tag, comment or raw text element that does not
  // end by `safe_end`, and `done` says where: before it, or as far as its
  // bytes are settled when it is left open (`inside`).
  // With `max_links`, it stops after the construct that reached as many.
  void run(std::size_t safe_end = kNone, std::size_t max_links = kNone) {
    const std::size_t n = s_.size();
    safe_end_ = std::min(safe_end, n);
    const char* data = s_.data();
    std::size_t p = 0;
    if (inside_ != Inside::kNothing) {
      // The last window left it open: it goes on from here.
      const Reach reach = reach_inside(0);
      if (reach.end > safe_end_) {
        done_ = reach.settled;
        return;
      }
      inside_ = Inside::kNothing;
      p = reach.end;
    }
    while (p < n) {
      const void* lt = std::memchr(data + p, '<', n - p);
      if (lt == nullptr) break;
      const auto at =
          static_cast<std::size_t>(static_cast<const char*>(lt) - data);
      const std::size_t mark = links_.size();
      p = markup(at + 1);
      if (rest_is_text_) break;
      if (p > safe_end_) {
        done_ = leave_open(at);
        if (done_ == kNone) {
          // Cut off by the window: scanned again in the next one.
          links_.resize(mark);
          done_ = at;
        }
        return;
      }
      if (links_.size() >= max_links) {
        done_ = p;
        return;
      }
    }
    done_ = n;
  }

  // The scan starts inside what the last window's scan left open.
  void resume(const WindowScan& last) {
    inside_ = last.inside;
    raw_text_name_ = last.raw_text_name;
  }

  // Where the scan stopped, and what it left open there.
  WindowScan scan() const {
    return {done_, rest_is_text_, inside_,
            inside_ == Inside::kRawText ? raw_text_name_ : std::string_view()};
  }

 private:
  // What a "<" opens, and where what follows it begins.
  enum class Opens : unsigned char {
    kText,          // nothing: the "<" was text
    kStartTag,      // its name
    kEndTag,        // its name
    kNothing,       // "</>", after it
    kComment,       // its text, after "<!--"
    kBogusComment,  // a DOCTYPE, "<![CDATA[", "<?", "</" and no letter
    kPageEnd,       // the page ends before that is known
  };
  struct Opening {
    Opens what;
    std::size_t p;
  };

  // From the byte after a "<".
  Opening opening(std::size_t p) const {
    const std::size_t n = s_.size();
    if (p >= n) return {Opens::kPageEnd, n};
    const unsigned char c = byte_at(s_, p);
    if (has(c, kAlpha)) return {Opens::kStartTag, p};
    if (c == '/') {
      ++p;
      if (p >= n) return {Opens::kPageEnd, n};
      if (has(byte_at(s_, p), kAlpha)) return {Opens::kEndTag, p};
      if (s_[p] == '>') return {Opens::kNothing, p + 1};
      return {Opens::kBogusComment, p};
    }
    if (c == '!') {
      // "<!" and one byte or none: the page's end, whatever they are.
      if (p + 2 >= n) return {Opens::kPageEnd, n};
      if (s_[p + 1] == '-' && s_[p + 2] == '-') return {Opens::kComment, p + 3};
      return {Opens::kBogusComment, p + 1};
    }
    if (c == '?') return {Opens::kBogusComment, p};
    return {Opens::kText, p};
  }

  // From the byte after a "<"; returns where the data goes on.
  std::size_t markup(std::size_t p) {
    const Opening o = opening(p);
    switch (o.what) {
      case Opens::kStartTag:
        return start_tag(o.p);
      case Opens::kEndTag:
        return end_tag(o.p);
      case Opens::kComment:
        return skip_comment(s_, o.p);
      case Opens::kBogusComment:
        return skip_to_gt(s_, o.p);
      case Opens::kPageEnd:
        return s_.size();
      case Opens::kText:
      case Opens::kNothing:
        break;
    }
    return o.p;
  }

  // How far the construct inside_ reaches, its bytes going on from p: where
  // it ends (the window's end when it does not), and where a search for
  // that end may start again in the next window and find the same one.
  struct Reach {
    std::size_t end;
    std::size_t settled;
  };
  Reach reach_inside(std::size_t p) const {
    const std::size_t n = s_.size();
    switch (inside_) {
      case Inside::kComment: {
        // The longest close is "--!>".
        const std::size_t close = find_comment_close(s_, p);
        return {after_comment_close(s_, close),
                close != kNone ? close : before_last(n, p, 4)};
      }
      case Inside::kBogusComment: {
        const std::size_t gt = find_gt(s_, p);
        return {gt != kNone ? gt + 1 : n, gt != kNone ? gt : n};
      }
      case Inside::kRawText: {
        // A close is "</", the name in any case, and a space, "/" or ">".
        const std::size_t close = find_raw_text_end(s_, p, raw_text_name_);
        return {after_raw_text(close, raw_text_name_),
                close != kNone ? close
                               : before_last(n, p, raw_text_name_.size() + 3)};
      }
      case Inside::kNothing:
        break;
    }
    return {p, p};
  }

  // The construct at `at` runs past safe_end_: where its bytes are settled,
  // inside_ naming it, when they need not be held for its end to be found;
  // else kNone. Tags, SCRIPT and STYLE elements (whose text is read for
  // links), "<!-->" and "<!--->" are held whole.
  std::size_t leave_open(std::size_t at) {
    const Opening o = opening(at + 1);
    switch (o.what) {
      case Opens::kComment:
        // "<!-->" and "<!--->" end at once; with a byte or none after the
        // "<!--" which it is is not known yet.
        if (o.p + 1 >= s_.size() || s_[o.p] == '>' ||
            (s_[o.p] == '-' && s_[o.p + 1] == '>')) {
          return kNone;
        }
        inside_ = Inside::kComment;
        return reach_inside(o.p).settled;
      case Opens::kBogusComment:
        inside_ = Inside::kBogusComment;
        return reach_inside(o.p).settled;
      case Opens::kStartTag:
        if (raw_text_.name_begin != o.p || raw_text_.tag == kStyleTag) break;
        inside_ = Inside::kRawText;
        raw_text_name_ = kTags[raw_text_.tag].name;
        return reach_inside(raw_text_.after).settled;
      default:
        break;
    }
    return kNone;
  }

  // From the tag name after "<" at p - 1; returns where the data goes on.
  std::size_t start_tag(std::size_t p) {
    const std::size_t n = s_.size();
    const std::size_t name_begin = p;
    while (p < n && !has(byte_at(s_, p), kEndsTagName)) ++p;
    if (p >= n) return n;
    const std::size_t tag = find_tag(s_, name_begin, p);
    TagAttrs attrs;
    const std::size_t after = read_attributes(s_, p, &attrs);
    if (after == kNone) return n;
    report(tag, name_begin, p, attrs);
    const TagInfo& info = kTags[tag];
    switch (info.text) {
      case Text::kData:
        return after;
      case Text::kPlain:
        // The rest of the page is text, once the tag itself is whole.
        rest_is_text_ = after <= safe_end_;
        return n;
      case Text::kScript: {
        const std::size_t close = find_script_end(s_, after);
        if (script_writes_) {
          script(s_.substr(after, (close == kNone ? n : close) - after), after);
        }
        return after_raw_text(close, "script");
      }
      case Text::kRcdata:
      case Text::kRawtext: {
        raw_text_ = {name_begin, after, tag};  // for leave_open
        const std::size_t close = find_raw_text_end(s_, after, info.name);
        if (tag == kStyleTag) {
          css(s_.substr(after, (close == kNone ? n : close) - after), after,
              "style", {}, Quote::kNone, nullptr);
        }
        return after_raw_text(close, info.name);
      }
    }
    return after;
  }

  // The end tag at `close` ("</name"), or the end of the page.
  std::size_t after_raw_text(std::size_t close, std::string_view name) const {
    if (close == kNone) return s_.size();
    const std::size_t after =
        read_attributes(s_, close + 2 + name.size(), nullptr);
    return after == kNone ? s_.size() : after;
  }

  std::size_t end_tag(std::size_t p) {
    const std::size_t n = s_.size();
    while (p < n && !has(byte_at(s_, p), kEndsTagName)) ++p;
    if (p >= n) return n;
    const std::size_t after = read_attributes(s_, p, nullptr);
    return after == kNone ? n : after;
  }

  std::string tag_name(std::size_t tag, std::size_t begin, std::size_t end) {
    if (tag != kOtherTag) return std::string(kTags[tag].name);
    // As a browser names it: NUL as U+FFFD, windows-1252 read into UTF-8.
    std::string name;
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned char c = byte_at(s_, i);
      if (c == 0) {
        platform::append_utf8(name, 0xFFFD);
      } else if (c < 0x80) {
        name += static_cast<char>(lower(c));
      } else {
        platform::append_utf8(name, platform::windows_1252_code_point(c));
      }
    }
    return name;
  }

  void report(std::size_t tag, std::size_t name_begin, std::size_t name_end,
              const TagAttrs& attrs) {
    const TagInfo& info = kTags[tag];
    bool refresh = false;
    if (tag == kMetaTag) {
      const TagAttr* equiv = attrs.get(kHttpEquiv);
      refresh = equiv != nullptr && equiv->valued &&
                decoded_is_refresh(
                    s_.substr(equiv->begin, equiv->end - equiv->begin));
    }
    for (std::size_t i = 0; i < attrs.count; ++i) {
      const TagAttr& a = attrs.list[i];
      if (!a.valued) {
        // A BASE whose HREF has no value still is the document's base.
        if (tag == kBaseTag && a.attr == kHref) {
          add("base", "href", LinkKind::kAttribute, a.quote, a.quote, a.begin,
              a.end);
          links_.back().no_value = true;
        }
        continue;
      }
      const std::string_view value = s_.substr(a.begin, a.end - a.begin);
      if ((info.links & bit(a.attr)) != 0) {
        add(tag_name(tag, name_begin, name_end), kAttrNames[a.attr],
            LinkKind::kAttribute, a.quote, a.quote, a.begin, a.end);
        if (tag == kLinkTag) links_.back().stylesheet = is_stylesheet(attrs);
      } else if (a.attr == kStyle) {
        css(value, a.begin, tag_name(tag, name_begin, name_end), "style",
            a.quote, &a);
      } else if (a.attr == kContent && refresh) {
        meta_refresh(value, a);
      }
    }
  }

  // Whether the LINK's REL holds the token "stylesheet", in any case.
  bool is_stylesheet(const TagAttrs& attrs) const {
    const TagAttr* rel = attrs.get(kRel);
    if (rel == nullptr || !rel->valued) return false;
    const std::string v =
        decode_attribute_value(s_.substr(rel->begin, rel->end - rel->begin));
    std::size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && has(byte_at(v, i), kSpace)) ++i;
      std::size_t end = i;
      while (end < v.size() && !has(byte_at(v, end), kSpace)) ++end;
      if (end - i == 10 && equals_folded(v, i, "stylesheet")) return true;
      i = end;
    }
    return false;
  }

  static bool decoded_is_refresh(std::string_view raw) {
    if (raw.find('&') == kNone)
      return raw.size() == 7 && equals_folded(raw, 0, "refresh");
    const std::string v = decode_attribute_value(raw);
    return v.size() == 7 && equals_folded(v, 0, "refresh");
  }

  // The url(...) values of `text`, which starts at page offset `base`.
  // `value` is the attribute that holds it, or null for a STYLE element.
  void css(std::string_view text, std::size_t base, const std::string& tag,
           std::string_view attribute, Quote value_quote,
           const TagAttr* value) {
    if (value != nullptr && text.find('&') != kNone) {
      decoded_.clear();
      from_.clear();
      decode_character_references(text, decoded_, &from_);
      CssScanner(decoded_).scan([&](std::size_t b, std::size_t e, Quote q) {
        add(tag, attribute, LinkKind::kCssUrl, value_quote, q, base + from_[b],
            base + from_[e]);
      });
      return;
    }
    CssScanner(text).scan([&](std::size_t b, std::size_t e, Quote q) {
      add(tag, attribute, LinkKind::kCssUrl, value_quote, q, base + b,
          base + e);
    });
  }

  // The links of the HTML that `text` (a SCRIPT element's, at page offset
  // `base`) writes, where their bytes stand in the page as they are.
  void script(std::string_view text, std::size_t base) {
    if (text.find("document.write") == kNone) return;
    std::vector<HtmlLink> written;
    for (const ScriptWrite& write : find_script_writes(text)) {
      // What a script writes is read without its own scripts: no loop.
      Finder(write.html, written, false).run();
      for (HtmlLink& link : written) {
        const ScriptPiece* piece = write.piece_of(link.begin, link.end);
        if (piece == nullptr) continue;
        const std::size_t shift = base + piece->script_begin;
        link.begin = link.begin - piece->html_begin + shift;
        link.end = link.end - piece->html_begin + shift;
        link.script_quote = piece->quote;
        links_.push_back(std::move(link));
      }
      written.clear();
    }
  }

  void meta_refresh(std::string_view value, const TagAttr& a) {
    Span span;
    if (value.find('&') == kNone) {
      if (!refresh_url(value, span)) return;
    } else {
      decoded_.clear();
      from_.clear();
      decode_character_references(value, decoded_, &from_);
      if (!refresh_url(decoded_, span)) return;
      span.begin = from_[span.begin];
      span.end = from_[span.end];
    }
    if (span.begin == span.end && span.quote == Quote::kNone) return;
    add("meta", "content", LinkKind::kRefresh, a.quote, span.quote,
        a.begin + span.begin, a.begin + span.end);
  }

  void add(std::string tag, std::string_view attribute, LinkKind kind,
           Quote value_quote, Quote url_quote, std::size_t begin,
           std::size_t end) {
    links_.push_back(
        {std::move(tag), attribute, kind, value_quote, url_quote, begin, end});
  }

  std::string_view s_;
  std::vector<HtmlLink>& links_;
  bool script_writes_;
  std::size_t safe_end_ = kNone;
  std::size_t done_ = 0;
  bool rest_is_text_ = false;
  Inside inside_ = Inside::kNothing;
  std::string_view raw_text_name_;  // of Inside::kRawText
  // The last RCDATA or RAWTEXT element's start tag.
  struct {
    std::size_t name_begin = kNone;
    std::size_t after = kNone;  // its text begins
    std::size_t tag = kOtherTag;
  } raw_text_;
  std::string decoded_;            // scratch for values with references
  std::vector<std::size_t> from_;  // and where their bytes came from
};

}  // namespace

void find_html_links(std::string_view page, std::vector<HtmlLink>& links,
                     bool script_writes) {
  links.clear();
  Finder(page, links, script_writes).run();
}

std::vector<HtmlLink> find_html_links(std::string_view page,
                                      bool script_writes) {
  std::vector<HtmlLink> links;
  find_html_links(page, links, script_writes);
  return links;
}

namespace {

std::size_t scan_css(std::string_view sheet, std::vector<HtmlLink>& links,
                     std::size_t safe_end, std::size_t max_links) {
  links.clear();
  const std::size_t done =
      CssScanner(sheet, /*imports=*/true, safe_end, max_links)
          .scan([&links](std::size_t b, std::size_t e, Quote q) {
            links.push_back(
                {std::string(), {}, LinkKind::kCssUrl, Quote::kNone, q, b, e});
          });
  // What the token cut off by the window reported is found again.
  while (!links.empty() && links.back().begin >= done) links.pop_back();
  return done;
}

// Where a window's scan must stop: kWindowMargin before its end, or at
// its end when it ends the page.
std::size_t safe_end_of(std::string_view window, bool last) {
  if (last) return window.size();
  return window.size() > kWindowMargin ? window.size() - kWindowMargin : 0;
}

}  // namespace

void find_css_links(std::string_view sheet, std::vector<HtmlLink>& links) {
  scan_css(sheet, links, sheet.size(), kNone);
}

WindowScan find_html_links_in_window(std::string_view window,
                                     const WindowScan& previous,
                                     std::vector<HtmlLink>& links,
                                     bool script_writes, bool last,
                                     std::size_t max_links) {
  links.clear();
  Finder finder(window, links, script_writes);
  finder.resume(previous);
  finder.run(safe_end_of(window, last), max_links);
  return finder.scan();
}

WindowScan find_css_links_in_window(std::string_view window,
                                    std::vector<HtmlLink>& links, bool last,
                                    std::size_t max_links) {
  WindowScan scan;
  scan.done = scan_css(window, links, safe_end_of(window, last), max_links);
  return scan;
}

}  // namespace veska::transfer
