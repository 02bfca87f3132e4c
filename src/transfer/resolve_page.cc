// The RESOLVE mode's page rewriter.
#include "transfer/resolve_page.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "naming/url_path.h"
#include "platform/coding.h"
#include "platform/fs.h"
#include "transfer/copy_file.h"
#include "transfer/css_url.h"
#include "transfer/html_links.h"
#include "transfer/page_encoding.h"

namespace veska::transfer {
namespace {

// What a local path part may not hold as it stands in a link: what a URL
// reads otherwise ("%", "#", "?"), what it may not hold at all, and what
// would end an unquoted value or a CSS url(): all of them percent-escaped.
constexpr std::array<bool, 256> make_part_escapes() {
  std::array<bool, 256> escapes{};
  for (int c = 0; c <= 0x20; ++c) escapes[static_cast<std::size_t>(c)] = true;
  for (int c = 0x7F; c <= 0xFF; ++c)
    escapes[static_cast<std::size_t>(c)] = true;
  for (char c : std::string_view("%#?\"<>\\^`{|}'()&=")) {
    escapes[static_cast<unsigned char>(c)] = true;
  }
  return escapes;
}
constexpr std::array<bool, 256> kPartEscapes = make_part_escapes();

// What an unquoted attribute value cannot hold.
constexpr std::array<bool, 256> make_ends_unquoted() {
  std::array<bool, 256> ends{};
  for (char c : std::string_view(" \t\n\f\r\"'=<>`")) {
    ends[static_cast<unsigned char>(c)] = true;
  }
  return ends;
}
constexpr std::array<bool, 256> kEndsUnquoted = make_ends_unquoted();

using platform::append_percent;
using platform::append_utf8;

void append_part(std::string& out, std::string_view part) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (!kPartEscapes[c]) continue;
    out.append(part, from, i - from);
    append_percent(out, c);
    from = i + 1;
  }
  out.append(part, from);
}

// Appends the relative path from the folder of `from` to `to` (see
// relative_href); allocates only when `out` must grow.
void append_relative_href(std::string& out, std::string_view from,
                          std::string_view to) {
  // The folders both share, whole parts only.
  std::size_t common = 0;
  for (std::size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i];
       ++i) {
    if (from[i] == '/') common = i + 1;
  }
  for (std::size_t i = common; i < from.size(); ++i) {
    if (from[i] == '/') out += "../";
  }
  std::string_view rest = to.substr(common);
  while (true) {
    const std::size_t slash = rest.find('/');
    append_part(out, rest.substr(0, slash));
    if (slash == std::string_view::npos) return;
    out += '/';
    rest.remove_prefix(slash + 1);
  }
}

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text[0]))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         is_c0_or_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The schemes whose objects a browser's disk cache holds.
bool names_cached_object(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "ftp:", "file:"}) {
    if (url.starts_with(scheme)) return true;
  }
  return false;
}

// `text` made safe inside a value written in `quote`: "&" and the quote
// itself as character references. Raw text (a STYLE element) takes no
// references at all.
void append_for_value(std::string& out, std::string_view text, Quote quote,
                      bool raw_text) {
  if (raw_text) {
    out.append(text);
    return;
  }
  // A byte loop: find_first_of would search the set once per byte.
  const char quote_char = quote == Quote::kDouble   ? '"'
                          : quote == Quote::kSingle ? '\''
                                                    : '&';
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '&' && c != quote_char) continue;
    out.append(text, from, i - from);
    out += c == '&' ? "&amp;" : c == '"' ? "&quot;" : "&#39;";
    from = i + 1;
  }
  out.append(text, from);
}

// An absolute URL as it may stand where the link stood: in a CSS url() or
// an unquoted value, what would end it is percent-escaped.
void append_absolute(std::string& out, std::string_view url, bool css) {
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if ((css && (c == '(' || c == ')' || c == '\'' || c == '"')) || c <= 0x20) {
      append_percent(out, c);
    } else {
      out += ch;
    }
  }
}

// `text` as it may stand inside a CSS url(...) or string of `quote`: what
// would end it or read otherwise there is a CSS escape, which CSS reads back
// as the character itself (url(A.GIF#a\)b) names "A.GIF#a)b").
void append_for_css(std::string& out, std::string_view text, Quote quote) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ends =
        quote == Quote::kNone
            ? (c == '(' || c == ')' || c == '\'' || c == '"' || c == '\\')
            : (c == '\\' || (quote == Quote::kDouble ? c == '"' : c == '\''));
    if (c < 0x20 || c == 0x7F || (quote == Quote::kNone && c == ' ')) {
      out += '\\';
      if (c >= 0x10) out += platform::kHexUpper[c >> 4];
      out += platform::kHexUpper[c & 15];
      out += ' ';
    } else {
      if (ends) out += '\\';
      out += ch;
    }
  }
}

// `text` as it may stand inside a script's string literal of `quote`: the
// quote, "\" and line ends escaped, and "</" kept from ending the SCRIPT.
void append_for_script(std::string& out, std::string_view text, char quote) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '/' && i > 0 && text[i - 1] == '<') {
      out += "\\/";
    } else {
      out += c;
    }
  }
}

bool is_ascii(std::string_view text) {
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// The raw bytes of a STYLE element, read as the browser reads the page.
void append_windows_1252_as_utf8(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    append_utf8(out, platform::windows_1252_code_point(c));
  }
}

// UTF-8 `text` in the bytes a browser reads from a windows-1252 page, so
// that the URL parser encodes its query as the browser does ("?q=caf%E9").
// A character windows-1252 lacks (only a character reference or a CSS
// escape brings one in) is written percent-encoded: in the query as the
// browser's encoder writes it ("&#9786;" percent-encoded), elsewhere as
// the UTF-8 the parser would give. A byte that begins no UTF-8 sequence
// (the decoders write none) stands for itself.
void to_page_bytes(std::string_view text, std::string& out) {
  out.clear();
  // A "?" before any "#" begins the query, which a "#" ends.
  const std::size_t mark = text.find_first_of("?#");
  const std::size_t query_begin =
      mark != std::string_view::npos && text[mark] == '?'
          ? mark
          : std::string_view::npos;
  const std::size_t query_end = query_begin == std::string_view::npos
                                    ? std::string_view::npos
                                    : text.find('#', query_begin);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    bool valid =
        !(lead >= 0x80 && lead < 0xC2) && lead <= 0xF4 && i + n <= text.size();
    char32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (!valid) {
      out += text[i++];
      continue;
    }
    i += n;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    std::size_t k = 0;
    const auto& high = platform::kWindows1252High;
    while (k < high.size() && high[k] != cp) ++k;
    if (k < high.size()) {
      out += static_cast<char>(0x80 + k);
    } else if (at > query_begin && at < query_end) {
      out += "%26%23";
      out += std::to_string(static_cast<std::uint32_t>(cp));
      out += "%3B";
    } else {
      for (std::size_t b = at; b < i; ++b) {
        append_percent(out, static_cast<unsigned char>(text[b]));
      }
    }
  }
}

class Rewriter {
 public:
  Rewriter(std::string_view page, const ResolveContext& ctx)
      : page_(page), ctx_(ctx), base_(*ctx.page_url) {
    options_.encoding = ctx.sheet ? sheet_encoding(page, ctx.content_type)
                                  : page_encoding(page, ctx.content_type);
  }

  std::string run() {
    if (ctx_.sheet) {
      find_css_links(page_, links_);
    } else {
      find_html_links(page_, links_, /*script_writes=*/true);
      find_base();
    }
    std::string out;
    out.reserve(page_.size() + page_.size() / 8);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const HtmlLink& link = links_[i];
      out.append(page_, pos, link.begin - pos);
      pos = link.end;
      const std::string_view raw =
          page_.substr(link.begin, link.end - link.begin);
      if (!rewrite(i, link, raw, out)) out.append(raw);
    }
    out.append(page_, pos);
    return out;
  }

 private:
  static bool is_base(const HtmlLink& link) {
    return link.kind == LinkKind::kAttribute && link.tag == "base" &&
           link.attribute == "href";
  }

  // Raw text (a STYLE element, a style sheet) takes no character
  // references.
  static bool is_raw_text(const HtmlLink& link) {
    return link.attribute.empty();
  }

  // The link as the browser reads it, UTF-8: character references of an
  // attribute value decoded, raw text read in the page's encoding, and the
  // escapes of a CSS url(...) read. Into value_, whose storage every link
  // of the page reuses.
  const std::string& decoded_value(const HtmlLink& link, std::string_view raw) {
    const bool utf8 = options_.encoding == naming::PageEncoding::kUtf8;
    std::string& value = value_;
    value.clear();
    if (!is_raw_text(link)) {
      decode_character_references(raw, value, nullptr, options_.encoding);
    } else if (utf8) {
      value = raw;  // the URL parser reads an invalid sequence as U+FFFD
    } else {
      append_windows_1252_as_utf8(value, raw);
    }
    if (link.kind == LinkKind::kCssUrl &&
        value.find('\\') != std::string::npos) {
      value = css_unescape(value);
    }
    return value;
  }

  // What the URL parser reads for `value`: the bytes of the page,
  // windows-1252, whose encoding the browser used for a query.
  std::string_view page_text(const std::string& value) {
    if (options_.encoding == naming::PageEncoding::kUtf8 || is_ascii(value)) {
      return value;
    }
    to_page_bytes(value, page_bytes_);
    return page_bytes_;
  }

  // The first BASE with an HREF sets the base of every link of the page,
  // those before it too, as a browser's document base URL does; an HREF of
  // no value makes the page's own URL the base.
  void find_base() {
    for (std::size_t i = 0; i < links_.size(); ++i) {
      if (!is_base(links_[i]) || links_[i].script_quote != 0) continue;
      const HtmlLink& link = links_[i];
      base_link_ = i;
      if (link.no_value) return;
      const std::string& value =
          decoded_value(link, page_.substr(link.begin, link.end - link.begin));
      naming::Url parsed;
      if (naming::parse_url(page_text(value), ctx_.page_url, options_,
                            parsed) == naming::UrlStatus::kOk) {
        base_ = std::move(parsed);
      }
      return;
    }
  }

  // Appends the new text of the link to `out`; false, appending nothing,
  // when the link stays as written.
  bool rewrite(std::size_t index, const HtmlLink& link, std::string_view raw,
               std::string& out) {
    if (link.no_value) return false;
    if (index == base_link_) {
      // The page's own file: its relative links, now relative to its
      // folder, resolve as they did against the base.
      text_.clear();
      const std::size_t slash = ctx_.page_local.rfind('/');
      append_part(text_, ctx_.page_local.substr(slash + 1));
      write(text_, link, out);
      return true;
    }
    const std::string& value = decoded_value(link, raw);
    const std::string_view trimmed = trim(value);
    if (trimmed.empty() || trimmed[0] == '#') return false;
    if (ctx_.link_chg == 0 && naming::scheme_length(trimmed) > 0) return false;
    // Into one Url for every link of the page: no allocation once grown.
    if (naming::parse_url(page_text(value), &base_, options_, resolved_) !=
        naming::UrlStatus::kOk) {
      return false;
    }
    const std::string_view target = resolved_.href_without_fragment();
    if (!names_cached_object(target)) return false;
    std::string& text = text_;
    text.clear();
    const std::string* local = nullptr;
    if (link.stylesheet && ctx_.find_sheet) {
      local = ctx_.find_sheet(target);
      if (local != nullptr && ctx_.sheets_used != nullptr) {
        ctx_.sheets_used->emplace_back(target);
      }
    }
    if (local == nullptr && ctx_.find) local = ctx_.find(target);
    if (local != nullptr) {
      append_relative_href(text, ctx_.page_local, *local);
      if (ctx_.rewritten_links) ctx_.rewritten_links({true, *local});
    } else {
      append_absolute(text, target, link.kind != LinkKind::kAttribute);
    }
    if (const std::optional<std::string_view> fragment = resolved_.fragment()) {
      text += '#';
      text += *fragment;
    }
    write(text, link, out);
    return true;
  }

  // The new text escaped for where the link stands: in a CSS url() or
  // string, in an attribute value or raw text, in a script's literal.
  void write(std::string_view text, const HtmlLink& link, std::string& out) {
    std::string_view value = text;
    if (link.kind == LinkKind::kCssUrl) {
      css_text_.clear();
      append_for_css(css_text_, text, link.url_quote);
      value = css_text_;
    }
    if (link.script_quote == 0) {
      quoted(value, link, is_raw_text(link), out);
      return;
    }
    script_text_.clear();
    quoted(value, link, false, script_text_);
    append_for_script(out, script_text_, link.script_quote);
  }

  // The new text in the quotes the link had; an unquoted attribute value
  // gets double quotes when the new text could not stand without them.
  static void quoted(std::string_view text, const HtmlLink& link, bool raw_text,
                     std::string& out) {
    const bool bare =
        link.kind == LinkKind::kAttribute && link.value_quote == Quote::kNone;
    if (bare &&
        (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
           return kEndsUnquoted[static_cast<unsigned char>(c)];
         }))) {
      out += '"';
      append_for_value(out, text, Quote::kDouble, false);
      out += '"';
      return;
    }
    append_for_value(out, text, link.value_quote, raw_text);
  }

  std::string_view page_;
  const ResolveContext& ctx_;
  naming::Url base_;
  naming::UrlOptions options_;  // windows-1252, the query in its bytes
  std::string page_bytes_;      // a value that is not ASCII, in those bytes
  std::vector<HtmlLink> links_;
  std::string value_;        // the value of the link at hand, decoded
  naming::Url resolved_;     // and resolved
  std::string text_;         // the new text of the link at hand
  std::string css_text_;     // and as it stands in CSS
  std::string script_text_;  // and in the HTML a script writes
  std::size_t base_link_ = static_cast<std::size_t>(-1);
};

// Writes `bytes` to `dest`, replacing it only once complete.
Status write_whole(std::string_view bytes, const std::string& dest,
                   Output* output) {
  platform::ReplacementFile local;
  platform::ReplacementFile* out = open_output(dest, local, output);
  if (out == nullptr) return Status::fatal(FatalCode::kOpenFile, errno);
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), copy_chunk_limit);
    if (!out->file().write_all(bytes.data(), n)) {
      const int error = errno;
      out->abandon();
      return Status::fatal(FatalCode::kWrite, error);
    }
    bytes.remove_prefix(n);
  }
  return place_output(*out, output);
}

// Reads from `in` into `bytes` from `have` on until the end, growing it
// when the file has grown; false with errno set when a read fails.
bool read_rest(platform::BinaryFile& in, std::string& bytes, std::size_t have) {
  while (true) {
    if (have == bytes.size()) bytes.resize(bytes.size() + copy_chunk_limit);
    std::int64_t got = in.read(bytes.data() + have, bytes.size() - have);
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return true;
}

Status resolve_opened(const std::string& source, const std::string& dest,
                      const ResolveContext& ctx, bool& converted,
                      Output* output) {
  platform::BinaryFile in;
  platform::FileInfo info;
  if (Status opened = open_input(source, in, info, output); !opened.ok()) {
    return opened;
  }
  const auto size = static_cast<std::uint64_t>(info.size);
  // The first bytes decide, and nothing more is read for that: a file with
  // a NUL among them is no page and is copied as it streams.
  // One of size 0 (a /proc file) may hold bytes all the same.
  std::string page(size != 0 && size < kSniffLength
                       ? static_cast<std::size_t>(size)
                       : kSniffLength,
                   '\0');
  std::size_t have = 0;
  while (have < page.size()) {
    std::int64_t got = in.read(page.data() + have, page.size() - have);
    if (got < 0) return Status::fatal(FatalCode::kRead, errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  page.resize(have);
  if (holds_no_page(page)) return copy_open_file(in, size, page, dest, output);
  // A page is read whole: its links are found before any byte is written.
  if (size > have) page.resize(static_cast<std::size_t>(size));
  if (!read_rest(in, page, have)) return Status::fatal(FatalCode::kRead, errno);
  in.close();
  converted = true;
  return write_whole(resolve_links(page, ctx), dest, output);
}

}  // namespace

std::string resolve_links(std::string_view page, const ResolveContext& ctx) {
  return Rewriter(page, ctx).run();
}

std::string relative_href(std::string_view from, std::string_view to) {
  std::string out;
  append_relative_href(out, from, to);
  return out;
}

Status resolve_or_copy(const std::string& source, const std::string& dest,
                       const ResolveContext& ctx, bool& converted,
                       Output* output) {
  converted = false;
  return fatal_on_bad_alloc(
      [&] { return resolve_opened(source, dest, ctx, converted, output); });
}

}  // namespace veska::transfer
