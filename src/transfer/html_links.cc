// A browser's HTML tokenizer cut down to what decides where links are: tags,
// attributes and their quotes, comments, DOCTYPEs, bogus comments and the raw
// text of SCRIPT, STYLE and the like; CSS tokens for url(...); the refresh
// steps for META. Offsets come from the page as written.
#include "transfer/html_links.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "transfer/named_references.h"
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
// length and the first letter rule out nearly all candidates before a
// whole comparison.
std::size_t find_tag(std::string_view s, std::size_t begin, std::size_t end) {
  const std::size_t len = end - begin;
  if (len > kLongestTagName) return kOtherTag;
  const char first = static_cast<char>(lower(byte_at(s, begin)));
  for (std::size_t i = 0; i < kOtherTag; ++i) {
    const std::string_view name = kTags[i].name;
    if (name.size() == len && name[0] == first &&
        equals_folded(s, begin, name)) {
      return i;
    }
  }
  return kOtherTag;
}

Attr find_attr(std::string_view s, std::size_t begin, std::size_t end) {
  const std::size_t len = end - begin;
  if (len < 3 || len > kLongestAttrName) return kOtherAttr;
  const char first = static_cast<char>(lower(byte_at(s, begin)));
  for (std::size_t i = 0; i < kAttrCount; ++i) {
    const std::string_view name = kAttrNames[i];
    if (name.size() == len && name[0] == first &&
        equals_folded(s, begin, name)) {
      return static_cast<Attr>(i);
    }
  }
  return kOtherAttr;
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

// The offset after the comment that "<!--" opens at p - 4.
std::size_t skip_comment(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  if (p < n && s[p] == '>') return p + 1;                         // "<!-->"
  if (p + 1 < n && s[p] == '-' && s[p + 1] == '>') return p + 2;  // "<!--->"
  const char* data = s.data();
  while (p < n) {
    const void* dash = std::memchr(data + p, '-', n - p);
    if (dash == nullptr) return n;
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(dash) - data);
    if (at + 2 < n && s[at + 1] == '-') {
      if (s[at + 2] == '>') return at + 3;  // "-->"
      if (at + 3 < n && s[at + 2] == '!' && s[at + 3] == '>') return at + 4;
    }
    p = at + 1;
  }
  return n;
}

// The offset after the next ">" from p, or the page's end.
std::size_t skip_to_gt(std::string_view s, std::size_t p) {
  if (p >= s.size()) return s.size();
  const void* gt = std::memchr(s.data() + p, '>', s.size() - p);
  if (gt == nullptr) return s.size();
  return static_cast<std::size_t>(static_cast<const char*>(gt) - s.data()) + 1;
}

// --- Character references ------------------------------------------------

constexpr std::array<std::uint16_t, 32> kC1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What "&#...;" stands for: the replacements a browser makes.
std::uint32_t numeric_reference(std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0xFFFD;
  }
  if (cp >= 0x80 && cp <= 0x9F) return kC1[cp - 0x80];
  return cp;
}

bool is_alnum(unsigned char c) { return has(c, kAlpha | kDigit); }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const unsigned char l = lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// The longest name of the table that `text` begins with, or null.
const NamedReference* longest_reference(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && run < kLongestReferenceName &&
         is_alnum(byte_at(text, run))) {
    ++run;
  }
  std::size_t len = run;
  if (run < text.size() && text[run] == ';' && run < kLongestReferenceName) {
    ++len;
  }
  for (; len > 0; --len) {
    const std::string_view want = text.substr(0, len);
    const auto it = std::lower_bound(
        kNamedReferences.begin(), kNamedReferences.end(), want,
        [](const NamedReference& r, std::string_view w) { return r.name < w; });
    if (it != kNamedReferences.end() && it->name == want) return &*it;
  }
  return nullptr;
}

// Decodes `raw` into `out`; with `from`, also the offset in `raw` where the
// bytes behind each output byte begin, and raw.size() after the last.
// The length of the UTF-8 sequence at raw[i] when it is a valid one, else
// 0 (a browser's decoder reads U+FFFD for its first byte).
std::size_t utf8_length(std::string_view raw, std::size_t i) {
  const unsigned char c = byte_at(raw, i);
  const std::size_t n = c < 0xC2   ? 0
                        : c < 0xE0 ? 2
                        : c < 0xF0 ? 3
                        : c < 0xF5 ? 4
                                   : 0;
  if (n == 0 || raw.size() - i < n) return 0;
  const unsigned char second = byte_at(raw, i + 1);
  // The second byte's range excludes overlong forms, surrogates and code
  // points beyond U+10FFFF.
  const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if ((byte_at(raw, i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

void decode_into(
    std::string_view raw, std::string& out, std::vector<std::size_t>* from,
    naming::PageEncoding encoding = naming::PageEncoding::windows_1252) {
  const std::size_t n = raw.size();
  std::size_t i = 0;
  // Every byte written for one step comes from the step's first raw byte.
  auto mark = [&](std::size_t raw_at) {
    if (from != nullptr) from->resize(out.size(), raw_at);
  };
  while (i < n) {
    const unsigned char c = byte_at(raw, i);
    const std::size_t start = i;
    if (c == '&') {
      ++i;
      if (i < n && raw[i] == '#') {
        std::size_t k = i + 1;
        const bool hex = k < n && (raw[k] == 'x' || raw[k] == 'X');
        if (hex) ++k;
        const std::size_t digits = k;
        std::uint32_t value = 0;
        for (; k < n; ++k) {
          const int d =
              hex ? hex_value(byte_at(raw, k))
                  : (has(byte_at(raw, k), kDigit) ? raw[k] - '0' : -1);
          if (d < 0) break;
          value = std::min<std::uint32_t>(
              value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d),
              0x110000);
        }
        if (k > digits) {
          if (k < n && raw[k] == ';') ++k;
          append_utf8(out, numeric_reference(value));
          i = k;
        } else {
          out += '&';  // "&#" or "&#x" with no digit: as written
        }
      } else if (const NamedReference* r = longest_reference(raw.substr(i))) {
        const std::size_t after = i + r->name.size();
        const bool historical =
            r->name.back() != ';' && after < n &&
            (raw[after] == '=' || is_alnum(byte_at(raw, after)));
        if (historical) {
          out += '&';  // "&amp=" or "&ampx": as written
        } else {
          out += r->replacement;
          i = after;
        }
      } else {
        out += '&';
      }
    } else if (c == '\r') {
      out += '\n';
      i += (i + 1 < n && raw[i + 1] == '\n') ? 2u : 1u;
    } else if (c == 0) {
      append_utf8(out, 0xFFFD);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (encoding == naming::PageEncoding::utf8) {
      const std::size_t length = utf8_length(raw, i);
      if (length == 0) {
        append_utf8(out, 0xFFFD);
        ++i;
      } else {
        out.append(raw, i, length);
        i += length;
      }
    } else {
      append_utf8(out, c < 0xA0 ? kC1[c - 0x80] : c);
      ++i;
    }
    mark(start);
  }
  if (from != nullptr) from->push_back(n);
}

// --- CSS -----------------------------------------------------------------

// The url(...) values of CSS text: url(x) tokens and url("x") strings, as
// CSS tokenizes them (comments, strings, escapes, numbers with units and
// hashes hide a "url(" that is no url). `found(begin, end, quote)` gets the
// bytes of each URL as written.
class CssScanner {
 public:
  // With `imports`, the string of an @import rule counts as a URL too (a
  // style sheet's own text; the rules of STYLE elements are read as ever).
  explicit CssScanner(std::string_view css, bool imports = false)
      : s_(css), n_(css.size()), imports_(imports) {}

  template <typename Found>
  void scan(Found&& found) {
    std::size_t i = 0;
    while (i < n_) {
      const int c = at(i);
      if (c == '/' && at(i + 1) == '*') {
        const std::size_t close = s_.find("*/", i + 2);
        i = close == kNone ? n_ : close + 2;
      } else if (c == '"' || c == '\'') {
        i = skip_string(i).end;
      } else if (c == '#') {
        i = (is_name(at(i + 1)) || valid_escape(i + 1)) ? ident(i + 1).end
                                                        : i + 1;
      } else if (is_digit(c) ||
                 ((c == '+' || c == '.' || c == '-') && starts_number(i))) {
        i = numeric(i);
      } else if (c == '-' && at(i + 1) == '-' && at(i + 2) == '>') {
        i += 3;
      } else if (c == '@') {
        if (!starts_ident(i + 1)) {
          ++i;
          continue;
        }
        const std::size_t end = ident(i + 1).end;
        i = imports_ && end == i + 7 && equals_folded(s_, i + 1, "import")
                ? import_string(end, found)
                : end;
      } else if (starts_ident(i)) {
        i = ident_like(i, found);
      } else {
        ++i;
      }
    }
  }

 private:
  struct Ident {
    std::size_t end;
    bool is_url;
  };
  struct String {
    std::size_t end;
    bool ok;      // not cut by a newline
    bool closed;  // by its quote, not by the end of the text
  };

  int at(std::size_t i) const {
    return i < n_ ? static_cast<unsigned char>(s_[i]) : -1;
  }
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }
  static bool is_newline(int c) { return c == '\n' || c == '\r' || c == '\f'; }
  static bool is_space(int c) { return c == ' ' || c == '\t' || is_newline(c); }
  // NUL is read as U+FFFD, a non-ASCII code point.
  static bool is_name_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c >= 0x80 || c == 0;
  }
  static bool is_name(int c) {
    return is_name_start(c) || is_digit(c) || c == '-';
  }
  static bool is_hex(int c) {
    return c >= 0 && hex_value(static_cast<unsigned char>(c)) >= 0;
  }
  bool valid_escape(std::size_t i) const {
    return at(i) == '\\' && at(i + 1) != -1 && !is_newline(at(i + 1));
  }
  bool starts_ident(std::size_t i) const {
    const int c = at(i);
    if (c == '-') {
      return is_name_start(at(i + 1)) || at(i + 1) == '-' ||
             valid_escape(i + 1);
    }
    if (c == '\\') return valid_escape(i);
    return is_name_start(c);
  }
  bool starts_number(std::size_t i) const {
    int c = at(i);
    if (c == '+' || c == '-') c = at(++i);
    if (c == '.') c = at(++i);
    return is_digit(c);
  }
  // Steps over the escape at i (a valid one); `value` gets what it stands
  // for.
  std::size_t escape(std::size_t i, std::uint32_t& value) const {
    ++i;
    if (!is_hex(at(i))) {
      value = static_cast<std::uint32_t>(at(i));
      return i + 1;
    }
    value = 0;
    for (int k = 0; k < 6 && is_hex(at(i)); ++k, ++i) {
      value = value * 16 + static_cast<std::uint32_t>(
                               hex_value(static_cast<unsigned char>(at(i))));
    }
    if (at(i) == '\r' && at(i + 1) == '\n') return i + 2;
    if (is_space(at(i))) ++i;
    return i;
  }
  Ident ident(std::size_t i) const {
    static constexpr char kUrl[] = "url";
    std::size_t matched = 0;
    bool url = true;
    for (;;) {
      std::uint32_t c;
      if (is_name(at(i))) {
        c = static_cast<std::uint32_t>(at(i++));
      } else if (valid_escape(i)) {
        i = escape(i, c);
      } else {
        break;
      }
      if (matched < 3 &&
          (c | 0x20) == static_cast<std::uint32_t>(kUrl[matched])) {
        ++matched;
      } else {
        url = false;
      }
    }
    return {i, url && matched == 3};
  }
  String skip_string(std::size_t i) const {
    const int quote = at(i++);
    for (;;) {
      const int c = at(i);
      if (c == -1) return {n_, true, false};
      if (c == quote) return {i + 1, true, true};
      if (is_newline(c)) return {i, false, false};
      if (c == '\\') {
        if (at(i + 1) == -1) {
          ++i;
        } else if (at(i + 1) == '\r' && at(i + 2) == '\n') {
          i += 3;
        } else if (is_newline(at(i + 1))) {
          i += 2;
        } else {
          std::uint32_t ignored;
          i = escape(i, ignored);
        }
      } else {
        ++i;
      }
    }
  }
  std::size_t numeric(std::size_t i) const {
    if (at(i) == '+' || at(i) == '-') ++i;
    while (is_digit(at(i))) ++i;
    if (at(i) == '.' && is_digit(at(i + 1))) {
      i += 2;
      while (is_digit(at(i))) ++i;
    }
    if ((at(i) == 'e' || at(i) == 'E') &&
        (is_digit(at(i + 1)) ||
         ((at(i + 1) == '+' || at(i + 1) == '-') && is_digit(at(i + 2))))) {
      i += 2;
      while (is_digit(at(i))) ++i;
    }
    if (starts_ident(i)) return ident(i).end;  // a unit: "5url(" is no url
    if (at(i) == '%') return i + 1;
    return i;
  }
  template <typename Found>
  std::size_t ident_like(std::size_t i, Found& found) {
    const Ident name = ident(i);
    std::size_t k = name.end;
    if (!name.is_url || at(k) != '(') return k;
    ++k;
    std::size_t first = k;
    while (is_space(at(first))) ++first;
    const int q = at(first);
    if (q == '"' || q == '\'') {
      // url("..."): a function whose argument is one string.
      const String str = skip_string(first);
      if (!str.ok) return str.end;
      std::size_t after = str.end;
      while (is_space(at(after))) ++after;
      if (at(after) == ')' || at(after) == -1) {
        found(first + 1, str.closed ? str.end - 1 : str.end,
              q == '"' ? Quote::kDouble : Quote::kSingle);
      }
      return str.end;
    }
    // url(x): one token up to ")".
    k = first;
    for (;;) {
      const int c = at(k);
      if (c == -1 || c == ')') {
        if (k > first) found(first, k, Quote::kNone);
        return c == -1 ? n_ : k + 1;
      }
      if (is_space(c)) {
        const std::size_t end = k;
        while (is_space(at(k))) ++k;
        if (at(k) == ')' || at(k) == -1) {
          found(first, end, Quote::kNone);
          return at(k) == -1 ? n_ : k + 1;
        }
        break;
      }
      if (c == '"' || c == '\'' || c == '(' || (c >= 1 && c <= 8) ||
          c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F) {
        break;
      }
      if (c == '\\') {
        if (!valid_escape(k)) break;
        std::uint32_t ignored;
        k = escape(k, ignored);
      } else {
        ++k;
      }
    }
    // A bad url: skipped through its ")".
    for (;;) {
      const int c = at(k);
      if (c == -1) return n_;
      if (c == ')') return k + 1;
      if (valid_escape(k)) {
        std::uint32_t ignored;
        k = escape(k, ignored);
      } else {
        ++k;
      }
    }
  }

  // After "@import": a string URL is reported; a url(...) is left to the
  // scan, which reports it anyway.
  template <typename Found>
  std::size_t import_string(std::size_t i, Found& found) {
    for (;;) {
      while (is_space(at(i))) ++i;
      if (at(i) != '/' || at(i + 1) != '*') break;
      const std::size_t close = s_.find("*/", i + 2);
      i = close == kNone ? n_ : close + 2;
    }
    const int q = at(i);
    if (q != '"' && q != '\'') return i;
    const String str = skip_string(i);
    if (str.ok) {
      found(i + 1, str.closed ? str.end - 1 : str.end,
            q == '"' ? Quote::kDouble : Quote::kSingle);
    }
    return str.end;
  }

  std::string_view s_;
  std::size_t n_;
  bool imports_;
};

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

  void run() {
    const std::size_t n = s_.size();
    const char* data = s_.data();
    std::size_t p = 0;
    while (p < n) {
      const void* lt = std::memchr(data + p, '<', n - p);
      if (lt == nullptr) return;
      p = static_cast<std::size_t>(static_cast<const char*>(lt) - data) + 1;
      if (p >= n) return;
      const unsigned char c = byte_at(s_, p);
      if (has(c, kAlpha)) {
        p = start_tag(p);
      } else if (c == '/') {
        ++p;
        if (p >= n) return;
        if (has(byte_at(s_, p), kAlpha)) {
          p = end_tag(p);
        } else if (s_[p] == '>') {
          ++p;  // "</>": nothing
        } else {
          p = skip_to_gt(s_, p);  // a bogus comment
        }
      } else if (c == '!') {
        if (p + 2 < n && s_[p + 1] == '-' && s_[p + 2] == '-') {
          p = skip_comment(s_, p + 3);
        } else {
          p = skip_to_gt(s_, p + 1);  // DOCTYPE, "<![CDATA[", bogus comment
        }
      } else if (c == '?') {
        p = skip_to_gt(s_, p);
      }
      // Anything else: the "<" was text.
    }
  }

 private:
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
  std::size_t after_raw_text(std::size_t close, std::string_view name) {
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
        append_utf8(name, 0xFFFD);
      } else if (c < 0x80) {
        name += static_cast<char>(lower(c));
      } else {
        append_utf8(name, c < 0xA0 ? kC1[c - 0x80] : c);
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
      decode_into(text, decoded_, &from_);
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
      decode_into(value, decoded_, &from_);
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

void find_css_links(std::string_view sheet, std::vector<HtmlLink>& links) {
  links.clear();
  CssScanner(sheet, /*imports=*/true)
      .scan([&links](std::size_t b, std::size_t e, Quote q) {
        links.push_back(
            {std::string(), {}, LinkKind::kCssUrl, Quote::kNone, q, b, e});
      });
}

std::string decode_attribute_value(std::string_view raw,
                                   naming::PageEncoding encoding) {
  std::string out;
  out.reserve(raw.size());
  decode_into(raw, out, nullptr, encoding);
  return out;
}

}  // namespace veska::transfer
