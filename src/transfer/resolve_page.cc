// The RESOLVE mode's page rewriter.
#include "transfer/resolve_page.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// So a relative path needs no escaping for where it stands: no byte that
// ends or reads otherwise in a value, a CSS url() or string, or a script's
// literal is left as it is.
static_assert([] {
  for (char c : std::string_view("\"'&<>=`()\\ \t\n\r\f\x7F")) {
    if (!kPartEscapes[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}());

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
  const char quote_char = quote == Quote::kDouble   ? '"'
                          : quote == Quote::kSingle ? '\''
                                                    : '&';
  // Most texts hold neither: two memchr, then one copy.
  if (raw_text || (text.find('&') == std::string_view::npos &&
                   text.find(quote_char) == std::string_view::npos)) {
    out.append(text);
    return;
  }
  // A byte loop: find_first_of would search the set once per byte.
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

// An absolute URL, a Url's href, as it may stand where the link stood: in
// a CSS url(), what would end it is percent-escaped. An href is printable
// ASCII (url.h), so a value needs nothing more than quoting.
void append_absolute(std::string& out, std::string_view url, bool css) {
  if (!css) {
    out.append(url);
    return;
  }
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
  unsigned char high = 0;  // no early exit: the loop is vectorised
  for (char ch : text) high |= static_cast<unsigned char>(ch);
  return high < 0x80;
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

// The page's encoding, decided from its first bytes (kSniffLength hold
// every byte the decision reads, or the whole page).
naming::PageEncoding encoding_of(std::string_view head,
                                 const ResolveContext& ctx) {
  return ctx.sheet ? sheet_encoding(head, ctx.content_type)
                   : page_encoding(head, ctx.content_type);
}

// The first BASE with an HREF sets the base of every link of the page,
// those before it too, as a browser's document base URL does.
bool is_base(const HtmlLink& link) {
  return link.kind == LinkKind::kAttribute && link.script_quote == 0 &&
         link.tag == "base" && link.attribute == "href";
}

// What a Rewriter works in, kept from page to page.
struct RewriterBuffers {
  naming::Url base;         // the page's URL, or its first BASE's
  std::string page_bytes;   // a value that is not ASCII, in the page's bytes
  std::string value;        // the value of the link at hand, decoded
  naming::Url resolved;     // and resolved
  std::string text;         // the new text of the link at hand
  std::string css_text;     // and as it stands in CSS
  std::string script_text;  // and in the HTML a script writes

  std::size_t capacity() const {
    return base.href().size() + page_bytes.capacity() + value.capacity() +
           resolved.href().size() + text.capacity() + css_text.capacity() +
           script_text.capacity();
  }
};

// Rewrites a page piece by piece, in order: the links of each piece as
// the scan of the page found them.
class Rewriter {
 public:
  Rewriter(const ResolveContext& ctx, naming::PageEncoding encoding,
           RewriterBuffers& buffers)
      : ctx_(ctx),
        base_(buffers.base),
        page_bytes_(buffers.page_bytes),
        value_(buffers.value),
        resolved_(buffers.resolved),
        text_(buffers.text),
        css_text_(buffers.css_text),
        script_text_(buffers.script_text) {
    options_.encoding = encoding;
    base_ = *ctx.page_url;
  }

  // The base from the first BASE link of the page, `raw` its bytes; an
  // HREF of no value leaves the page's own URL. False when the base stays
  // the page's URL.
  bool set_base(const HtmlLink& link, std::string_view raw) {
    if (link.no_value) return false;
    const std::string& value = decoded_value(link, raw);
    if (naming::parse_url(page_text(value), ctx_.page_url, options_,
                          resolved_) != naming::UrlStatus::kOk ||
        resolved_.href() == ctx_.page_url->href()) {
      return false;
    }
    std::swap(base_, resolved_);
    return true;
  }

  // Appends `piece` up to `done` to `out`, its `links` rewritten.
  void rewrite(std::string_view piece, const std::vector<HtmlLink>& links,
               std::size_t done, std::string& out) {
    std::size_t pos = 0;
    for (const HtmlLink& link : links) {
      out.append(piece, pos, link.begin - pos);
      pos = link.end;
      const std::string_view raw =
          piece.substr(link.begin, link.end - link.begin);
      if (!rewrite(link, raw, out)) out.append(raw);
    }
    out.append(piece, pos, done - pos);
  }

 private:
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

  // Appends the new text of the link to `out`; false, appending nothing,
  // when the link stays as written.
  bool rewrite(const HtmlLink& link, std::string_view raw, std::string& out) {
    const bool base_link = !ctx_.sheet && !base_met_ && is_base(link);
    base_met_ = base_met_ || base_link;
    if (link.no_value) return false;
    if (base_link) {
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
    const std::optional<std::string_view> fragment = resolved_.fragment();
    if (local != nullptr && !fragment) {
      // A relative path has every byte that would read otherwise anywhere
      // (quotes, "&", "\\", "(", space, "<") percent-escaped: it stands
      // as it is in any value, quoted or not, in CSS and in a literal.
      append_relative_href(out, ctx_.page_local, *local);
      if (ctx_.rewritten_links) ctx_.rewritten_links({true, *local});
      return true;
    }
    if (local != nullptr) {
      append_relative_href(text, ctx_.page_local, *local);
      if (ctx_.rewritten_links) ctx_.rewritten_links({true, *local});
    } else {
      append_absolute(text, target, link.kind != LinkKind::kAttribute);
    }
    if (fragment) {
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

  const ResolveContext& ctx_;
  naming::Url& base_;
  naming::UrlOptions options_;  // windows-1252, the query in its bytes
  std::string& page_bytes_;
  std::string& value_;
  naming::Url& resolved_;
  std::string& text_;
  std::string& css_text_;
  std::string& script_text_;
  bool base_met_ = false;  // the first BASE link was rewritten
};

// Bytes read from a page, in storage that is never cleared first: a read
// fills what std::string::resize would zero-fill for nothing.
class ByteBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Where the next bytes go, and how many fit there.
  char* spare() { return data_.get() + size_; }
  std::size_t spare_size() const { return capacity_ - size_; }
  void added(std::size_t n) { size_ += n; }
  // Room for `n` bytes in all, keeping those held.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(n);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = n;
  }
  void erase_front(std::size_t n) {
    if (n == 0) return;
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
  }
  void clear() { size_ = 0; }
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

struct ResolveScratch::Buffers {
  ByteBuffer window;  // the page's bytes at hand
  std::string out;    // its output not yet written
  std::vector<HtmlLink> links;
  RewriterBuffers rewriter;

  // After a page: what a large one grew is let go.
  void trim() {
    window.clear();
    out.clear();
    links.clear();
    const std::size_t held = window.capacity() + out.capacity() +
                             links.capacity() * sizeof(HtmlLink) +
                             rewriter.capacity();
    if (held <= kScratchKept) return;
    window.release();
    out = std::string();
    links = std::vector<HtmlLink>();
    rewriter = RewriterBuffers();
  }
};

ResolveScratch::ResolveScratch() : buffers_(std::make_unique<Buffers>()) {}
ResolveScratch::~ResolveScratch() = default;

namespace {

using Buffers = ResolveScratch::Buffers;

// Where a page's bytes come from, read on from the start once more when
// a late BASE makes the page convert again. Each read gives up to `size`
// bytes, 0 at the end, or -1 with errno set.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual std::int64_t read(char* data, std::size_t size) = 0;
  virtual void rewind() = 0;
  // How many bytes are expected to follow, by the size the source had.
  virtual std::uint64_t expected() const = 0;
};

class FileSource final : public PageSource {
 public:
  FileSource(platform::BinaryFile& in, std::uint64_t at, std::uint64_t size)
      : in_(in), at_(at), size_(size) {}
  std::int64_t read(char* data, std::size_t size) override {
    const std::int64_t got = in_.read_at(at_, data, size);
    if (got > 0) at_ += static_cast<std::uint64_t>(got);
    return got;
  }
  void rewind() override { at_ = 0; }
  std::uint64_t expected() const override {
    return size_ > at_ ? size_ - at_ : 0;
  }

 private:
  platform::BinaryFile& in_;
  std::uint64_t at_;
  std::uint64_t size_;
};

class TextSource final : public PageSource {
 public:
  TextSource(std::string_view text, std::size_t at) : text_(text), at_(at) {}
  std::int64_t read(char* data, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - at_);
    std::copy_n(text_.data() + at_, n, data);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }
  void rewind() override { at_ = 0; }
  std::uint64_t expected() const override { return text_.size() - at_; }

 private:
  std::string_view text_;
  std::size_t at_;
};

// Where the output goes: `write(out)` is given the output whenever
// kFlushBytes of it are gathered and empties it; `start_over()` drops
// every byte written. Both false with errno set when they fail.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual bool write(std::string& out) = 0;
  virtual bool start_over() = 0;
};

// Output gathered before it is written: a page that fits one window is
// written at once, as it always was.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// A window's scan stops at a link for every this many of its bytes: a link
// takes about 100 bytes to hold.
constexpr std::size_t kBytesPerLink = 128;
// A window is read in reads of up to this.
constexpr std::size_t kReadStep = std::size_t{1} << 20;
// Read past the size a page had, so that its end is seen without growing.
constexpr std::size_t kEndRoom = 4096;

// Reads a page window by window, each scanned for links where the last
// one's scan stopped, so that only a window (and the longest single tag,
// SCRIPT or STYLE element) is held: a comment, DOCTYPE or the text of a
// TITLE, TEXTAREA and the like goes through window by window.
class WindowReader {
 public:
  // `buffer` holds what was read from `source` already.
  WindowReader(PageSource& source, ByteBuffer& buffer,
               std::vector<HtmlLink>& links, std::size_t window, bool sheet)
      : source_(source),
        buffer_(buffer),
        links_(links),
        window_(std::max<std::size_t>(window, 1)),
        max_links_(std::max<std::size_t>(window / kBytesPerLink, 1)),
        sheet_(sheet) {}

  // Reads and scans the next window: false with errno set when a read
  // failed. Then window() up to done() is what comes next in the
  // page, its links links(); at_end() when it is the page's last.
  bool next() {
    buffer_.erase_front(scan_.done);
    // A window that held nothing whole is read on, to twice its size so
    // that a long element is scanned again only a few times.
    const std::size_t want = scan_.done == 0 && started_
                                 ? std::max(window_, 2 * buffer_.size())
                                 : window_;
    started_ = true;
    // Room for what the page is expected to hold, not a whole window: a
    // small page takes no window's memory.
    buffer_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        want, buffer_.size() + source_.expected() + kEndRoom)));
    while (!at_end_ && buffer_.size() < want) {
      // A page that grew since its size was taken.
      if (buffer_.spare_size() == 0) {
        buffer_.reserve(std::min(want, std::max(buffer_.size() + kReadStep,
                                                2 * buffer_.capacity())));
      }
      const std::int64_t got = source_.read(
          buffer_.spare(),
          std::min({buffer_.spare_size(), want - buffer_.size(), kReadStep}));
      if (got < 0) return false;
      if (got == 0) at_end_ = true;
      buffer_.added(static_cast<std::size_t>(got));
    }
    if (rest_is_text_) {
      links_.clear();
      scan_ = WindowScan();
      scan_.done = buffer_.size();
      scan_.rest_is_text = true;
    } else if (sheet_) {
      scan_ =
          find_css_links_in_window(buffer_.view(), links_, at_end_, max_links_);
    } else {
      scan_ = find_html_links_in_window(buffer_.view(), scan_, links_,
                                        /*script_writes=*/true, at_end_,
                                        max_links_);
    }
    rest_is_text_ = scan_.rest_is_text;
    return true;
  }

  // Back to the start of the page, `source` rewound.
  void start_over() {
    source_.rewind();
    buffer_.clear();
    started_ = at_end_ = rest_is_text_ = false;
    scan_ = {};
  }

  std::string_view window() const { return buffer_.view(); }
  const std::vector<HtmlLink>& links() const { return links_; }
  std::size_t done() const { return scan_.done; }
  // The page's last window: all read, all scanned.
  bool at_end() const { return at_end_ && scan_.done == buffer_.size(); }

 private:
  PageSource& source_;
  ByteBuffer& buffer_;
  std::vector<HtmlLink>& links_;
  std::size_t window_;
  std::size_t max_links_;  // a window's, so that they fit its memory
  bool sheet_;
  bool started_ = false;
  bool at_end_ = false;
  bool rest_is_text_ = false;
  WindowScan scan_;
};

// Rewrites the page `source` gives, `b.window` holding its first bytes, in
// windows of `window` bytes, into `sink`; what is left at the end stays in
// `b.out`. A BASE after the first window that sets another base makes the
// page convert again from its start: the links before it resolve against
// it too, and a page with none is read once. fatal kRead or kWrite (when
// `sink` failed), with errno.
Status resolve_windows(PageSource& source, Buffers& b, std::size_t window,
                       const ResolveContext& ctx, naming::PageEncoding encoding,
                       PageSink& sink) {
  WindowReader reader(source, b.window, b.links, window, ctx.sheet);
  Rewriter rewriter(ctx, encoding, b.rewriter);
  std::string& out = b.out;
  const std::uint64_t expected = b.window.size() + source.expected();
  const std::size_t held = std::min(window, kPageWindow);
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      kFlushBytes + held + held / 8, expected + expected / 8 + kEndRoom)));
  const std::size_t sheets_before =
      ctx.sheets_used != nullptr ? ctx.sheets_used->size() : 0;
  bool base_known = ctx.sheet;  // a style sheet has no BASE
  bool first = true;
  do {
    if (!reader.next()) return Status::fatal(FatalCode::kRead, errno);
    if (!base_known) {
      // A BASE anywhere in the page sets the base of the links before it.
      const auto& links = reader.links();
      const auto base = std::find_if(links.begin(), links.end(), is_base);
      if (base != links.end()) {
        base_known = true;
        const bool moved = rewriter.set_base(
            *base,
            reader.window().substr(base->begin, base->end - base->begin));
        if (moved && !first) {
          out.clear();
          if (!sink.start_over())
            return Status::fatal(FatalCode::kWrite, errno);
          if (ctx.sheets_used != nullptr)
            ctx.sheets_used->resize(sheets_before);
          if (ctx.restarted) ctx.restarted();
          reader.start_over();
          continue;
        }
      }
    }
    first = false;
    rewriter.rewrite(reader.window(), reader.links(), reader.done(), out);
    if (out.size() >= kFlushBytes && !sink.write(out)) {
      return Status::fatal(FatalCode::kWrite, errno);
    }
  } while (!reader.at_end());
  return Status::done();
}

// The output of a page to its file, written in pieces no larger than a
// copy's, as every writer does.
class FileSink final : public PageSink {
 public:
  explicit FileSink(platform::ReplacementFile& out) : out_(out) {}
  bool write(std::string& bytes) override {
    for (std::size_t at = 0; at < bytes.size(); at += copy_chunk_limit) {
      const std::size_t n = std::min(bytes.size() - at, copy_chunk_limit);
      if (!out_.file().write_all(bytes.data() + at, n)) return false;
    }
    bytes.clear();
    return true;
  }
  bool start_over() override { return out_.file().start_over(); }

 private:
  platform::ReplacementFile& out_;
};

// The output in memory, whole.
class TextSink final : public PageSink {
 public:
  bool write(std::string& /*out*/) override { return true; }
  bool start_over() override { return true; }
};

Status resolve_opened(const std::string& source, const std::string& dest,
                      const ResolveContext& ctx, bool& converted,
                      Output* output, std::size_t window, Buffers& b) {
  platform::BinaryFile in;
  platform::FileInfo info;
  if (Status opened = open_input(source, in, info, output); !opened.ok()) {
    return opened;
  }
  const auto size = static_cast<std::uint64_t>(info.size);
  // The first bytes decide, and nothing more is read for that: a file with
  // a NUL among them is no page and is copied as it streams.
  // One of size 0 (a /proc file) may hold bytes all the same.
  ByteBuffer& head = b.window;
  head.clear();
  const std::size_t sniff = size != 0 && size < kSniffLength
                                ? static_cast<std::size_t>(size)
                                : kSniffLength;
  head.reserve(sniff + kEndRoom);
  while (head.size() < sniff) {
    const std::int64_t got = in.read(head.spare(), sniff - head.size());
    if (got < 0) return Status::fatal(FatalCode::kRead, errno);
    if (got == 0) break;
    head.added(static_cast<std::size_t>(got));
  }
  if (holds_no_page(head.view())) {
    return copy_open_file(in, size, head.view(), dest, output);
  }
  const naming::PageEncoding encoding = encoding_of(head.view(), ctx);
  platform::ReplacementFile local;
  platform::ReplacementFile* out = open_output(dest, local, output);
  if (out == nullptr) return Status::fatal(FatalCode::kOpenFile, errno);
  // An element too large for memory discards the output begun, deferred
  // or not.
  const Status status = fatal_on_bad_alloc([&] {
    FileSource file(in, head.size(), size);
    FileSink sink(*out);
    Status done = resolve_windows(file, b, window, ctx, encoding, sink);
    if (done.ok() && !sink.write(b.out)) {
      done = Status::fatal(FatalCode::kWrite, errno);
    }
    return done;
  });
  if (!status.ok()) {
    out->abandon();
    return status;
  }
  in.close();
  converted = true;
  return place_output(*out, output);
}

}  // namespace

std::string resolve_links(std::string_view page, const ResolveContext& ctx,
                          std::size_t window) {
  std::optional<ResolveScratch> own;
  Buffers& b =
      ctx.scratch != nullptr ? ctx.scratch->buffers() : own.emplace().buffers();
  std::string out;
  if (window >= page.size()) {
    // The whole page at once: no copy of it, and its output sized once.
    if (ctx.sheet) {
      find_css_links(page, b.links);
    } else {
      find_html_links(page, b.links, /*script_writes=*/true);
    }
    Rewriter rewriter(ctx, encoding_of(page.substr(0, kSniffLength), ctx),
                      b.rewriter);
    const auto base = std::find_if(b.links.begin(), b.links.end(), is_base);
    if (!ctx.sheet && base != b.links.end()) {
      rewriter.set_base(*base,
                        page.substr(base->begin, base->end - base->begin));
    }
    out.reserve(page.size() + page.size() / 8);
    rewriter.rewrite(page, b.links, page.size(), out);
    b.trim();
    return out;
  }
  TextSource source(page, 0);
  TextSink sink;
  b.window.clear();
  const Status status =
      resolve_windows(source, b, window, ctx,
                      encoding_of(page.substr(0, kSniffLength), ctx), sink);
  (void)status;  // reads from memory and a sink that keeps all cannot fail
  out = std::move(b.out);
  b.out = std::string();
  b.trim();
  return out;
}

std::string relative_href(std::string_view from, std::string_view to) {
  std::string out;
  append_relative_href(out, from, to);
  return out;
}

Status resolve_or_copy(const std::string& source, const std::string& dest,
                       const ResolveContext& ctx, bool& converted,
                       Output* output, std::size_t window) {
  converted = false;
  return fatal_on_bad_alloc([&] {
    std::optional<ResolveScratch> own;
    Buffers& b = ctx.scratch != nullptr ? ctx.scratch->buffers()
                                        : own.emplace().buffers();
    Status done =
        resolve_opened(source, dest, ctx, converted, output, window, b);
    b.trim();
    return done;
  });
}

}  // namespace veska::transfer
