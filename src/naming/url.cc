// The URL parser: one pass over the input that writes the serialisation
// directly, states named as in the WHATWG URL Standard's basic URL parser.
#include "naming/url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "naming/url_host.h"
#include "platform/coding.h"

namespace veska::naming {
namespace {

// Turns an input string, with or without a base URL, into a serialised URL plus the offsets of its
// parts. parse_url() cleans the input and hands it to a UrlParser, whose run() resets the Url and
// calls one state method after another until the parse is done or has failed. The states share a
// read position and append straight to the href, so parts are written in the order they have there
// and offsets come from the length written so far. The accessors of Url cut their views out of
// that one string. resolve() uses the same parse for links and separates the fragment.
constexpr int kEof = -1;

constexpr bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
using platform::hex_digit_value;
using platform::is_hex_digit;
using platform::kHexUpper;
constexpr unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}
constexpr bool is_scheme_char(int c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// The percent-encode sets, one bit each, over bytes; bytes from 0x80 on are
// in every set (they are the UTF-8 of code points above U+007E).
constexpr std::uint8_t kC0Set = 1;
constexpr std::uint8_t kFragmentSet = 2;
constexpr std::uint8_t kQuerySet = 4;
constexpr std::uint8_t kSpecialQuerySet = 8;
constexpr std::uint8_t kPathSet = 16;
constexpr std::uint8_t kUserinfoSet = 32;

// Fills the table at compile time, so that asking whether a byte must be encoded is one lookup and
// one mask. The sets overlap without being nested: "'" is only in the special query set, while "#"
// is in the path set but not in the fragment set.
constexpr std::array<std::uint8_t, 256> make_encode_sets() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
  };
  constexpr std::uint8_t kAll = kC0Set | kFragmentSet | kQuerySet |
                                kSpecialQuerySet | kPathSet | kUserinfoSet;
  for (std::size_t b = 0; b < 0x20; ++b) t[b] = kAll;
  for (std::size_t b = 0x7F; b < 0x100; ++b) t[b] = kAll;
  add(" \"<>", kAll & ~kC0Set);
  add("`", kFragmentSet | kPathSet | kUserinfoSet);
  add("#", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
  add("'", kSpecialQuerySet);
  add("?{}", kPathSet | kUserinfoSet);
  add("/:;=@[\\]^|", kUserinfoSet);
  return t;
}
constexpr std::array<std::uint8_t, 256> kEncodeSets = make_encode_sets();

// For the path state's scan: what a byte asks for.
constexpr std::uint8_t kEncodeInPath = 1;
constexpr std::uint8_t kEndsSegment = 2;         // "/", "?", "#"
constexpr std::uint8_t kEndsSpecialSegment = 4;  // "\" in a special URL
// Boils the path set down to what the scan in path() has to decide per byte; 0 means copy. A "\"
// gets its own bit because it ends a segment in special URLs only and is plain text in the others.
constexpr std::array<std::uint8_t, 256> make_path_scan() {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    if ((kEncodeSets[b] & kPathSet) != 0) t[b] = kEncodeInPath;
  }
  // Must come after the loop: "?" and "#" are in the path set too, and this assignment replaces
  // their encode bit, so they end the segment instead of being escaped.
  t['/'] = t['?'] = t['#'] = kEndsSegment;
  t['\\'] = kEndsSpecialSegment;
  return t;
}
constexpr std::array<std::uint8_t, 256> kPathScan = make_path_scan();

// Each windows-1252 byte from 0x80 on as the percent-encoded UTF-8 of its
// code point: 0x80 is "%E2%82%AC", 0xE9 is "%C3%A9".
struct EncodedByte {
  // Nine characters are enough: the code points of windows-1252 take at most three bytes in UTF-8,
  // and each byte becomes three characters.
  std::array<char, 9> text{};
  std::uint8_t size = 0;
};
constexpr std::array<EncodedByte, 128> make_windows_1252_utf8() {
  std::array<EncodedByte, 128> t{};
  for (std::size_t b = 0x80; b < 0x100; ++b) {
    std::array<unsigned char, 4> bytes{};
    const std::size_t n = platform::encode_utf8(
        platform::windows_1252_code_point(static_cast<unsigned char>(b)),
        bytes);
    EncodedByte& e = t[b - 0x80];
    for (std::size_t i = 0; i < n; ++i) {
      e.text[e.size++] = '%';
      e.text[e.size++] = kHexUpper[bytes[i] >> 4];
      e.text[e.size++] = kHexUpper[bytes[i] & 0xF];
    }
  }
  return t;
}
constexpr std::array<EncodedByte, 128> kWindows1252Utf8 =
    make_windows_1252_utf8();

// Only `text` is lowercased, so `lower_word` must be given in lower case.
bool equals_lower(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(static_cast<unsigned char>(text[i])) !=
        static_cast<unsigned char>(lower_word[i])) {
      return false;
    }
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_lower(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
         equals_lower(s, "%2e%2e");
}

// Two code points, an ASCII letter and ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// The segment must end after the two characters: "C|" and "C:/x" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

}  // namespace

std::string_view Url::username() const {
  if (host_kind_ == HostKind::kNone || username_end_ < scheme_end_ + 3) {
    return {};
  }
  return std::string_view(href_).substr(scheme_end_ + 3,
                                        username_end_ - scheme_end_ - 3);
}

std::string_view Url::password() const {
  if (username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1,
                                        host_start_ - username_end_ - 2);
}

std::optional<std::uint16_t> Url::port() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

// A trailing slash counts as an empty last segment: "/a/b/" gives "a", "b" and "", and "/" gives
// one empty segment. The results are views, to be used while the Url is alive and unchanged.
std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (opaque_path_) return segments;
  std::string_view p = path();
  while (!p.empty()) {
    p.remove_prefix(1);  // the "/"
    const std::size_t slash = p.find('/');
    segments.push_back(p.substr(0, slash));
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash);
  }
  return segments;
}

// No "?" gives nullopt, but a "?" with nothing after it gives an empty view. query_start_ is the
// index of the "?" itself, hence the + 1.
std::optional<std::string_view> Url::query() const {
  if (query_start_ == kNone) return std::nullopt;
  const std::size_t end =
      fragment_start_ != kNone ? fragment_start_ : href_.size();
  return std::string_view(href_).substr(query_start_ + 1,
                                        end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kNone) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

// One parse. Each state is a member function that consumes what it owns
// (a run of bytes, not one code point at a time) and names the next state.
class UrlParser {
 public:
  // out_ is another name for url.href_, so what the states append is the result at once. The
  // parser holds only references, a pointer and a view: input, base, options and url must outlive
  // run().
  UrlParser(std::string_view input, const Url* base, const UrlOptions& options,
            Url& url)
      : in_(input),
        base_(base),
        options_(options),
        url_(url),
        out_(url.href_) {}

  UrlStatus run();

 private:
  using Kind = Url::SchemeKind;
  enum class State {
    kSchemeStart,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
    kDone,
    kFailed,
  };

  // Reading past the end gives kEof, which lets the states look ahead with at(p_ + 1) without a
  // length check. The cast to unsigned char matters: a signed 0xFF byte would turn into -1 and
  // look like the end.
  int at(std::size_t i) const {
    return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  bool special() const { return url_.scheme_kind_ != Kind::kOther; }
  bool is_file() const { return url_.scheme_kind_ == Kind::kFile; }
  // "/", and "\" in a special URL.
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
  // Where an authority, a host or a port ends.
  bool ends_authority(int c) const {
    return c == kEof || c == '?' || c == '#' || is_slash(c);
  }

  // Percent-encodes what `set` holds; a byte from 0x80 on is, on a
  // windows-1252 page, the UTF-8 of its character unless !expand_high.
  void append_encoded(std::string_view s, std::uint8_t set,
                      bool expand_high = true);
  void append_encoded_byte(unsigned char b, bool expand_high);
  void set_scheme(std::string_view scheme_lower, Kind kind);
  void copy_base_scheme();
  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void write_empty_host();
  void begin_query() {
    url_.query_start_ = out_.size();
    out_ += '?';
  }
  void begin_fragment() {
    url_.fragment_start_ = out_.size();
    out_ += '#';
  }
  void shorten_path();
  // The relative and file states, once the base's authority and path are
  // copied: the end of the input, a query or a fragment come next from the
  // base; anything else is a path, which nullopt leaves to the caller.
  std::optional<State> after_base_path(int c);
  [[nodiscard]] bool parse_host(std::string_view buffer, bool opaque);
  void finish();

  State scheme_start();
  State no_scheme();
  State special_relative_or_authority();
  State path_or_authority();
  State relative();
  State relative_slash();
  State special_authority_slashes();
  State special_authority_ignore_slashes();
  State authority();
  State host();
  State port();
  State file();
  State file_slash();
  State file_host();
  State path_start();
  State path();
  State opaque_path();
  State query();
  State fragment();

  std::string_view in_;
  // Index of the next unread byte of in_. opaque_path() may leave it one past the end, but then no
  // later state reads.
  std::size_t p_ = 0;
  const Url* base_;
  const UrlOptions& options_;
  Url& url_;
  std::string& out_;
};

void UrlParser::append_encoded_byte(unsigned char b, bool expand_high) {
  if (b >= 0x80 && expand_high &&
      options_.encoding == PageEncoding::kWindows1252) {
    const EncodedByte& e = kWindows1252Utf8[b - 0x80];
    out_.append(e.text.data(), e.size);
  } else {
    const char hex[3] = {'%', kHexUpper[b >> 4], kHexUpper[b & 0xF]};
    out_.append(hex, 3);
  }
}

// `run` is the start of the stretch not yet copied: untouched bytes go over in one append when an
// encoded byte or the end is met. "%" is in none of the sets, so existing escapes are kept and not
// encoded twice.
void UrlParser::append_encoded(std::string_view s, std::uint8_t set,
                               bool expand_high) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((kEncodeSets[b] & set) == 0) continue;
    out_.append(s.data() + run, i - run);
    append_encoded_byte(b, expand_high);
    run = i + 1;
  }
  out_.append(s.data() + run, s.size() - run);
}

// Replaces all of out_, so it must come before any other part is written. scheme_end_ is the index
// of the ":", 4 for "http:", and the later offsets start just behind it.
void UrlParser::set_scheme(std::string_view scheme_lower, Kind kind) {
  out_.assign(scheme_lower);
  out_ += ':';
  url_.scheme_end_ = scheme_lower.size();
  url_.scheme_kind_ = kind;
  // A null host until an authority is written.
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.authority_end_ =
      url_.path_start_ = out_.size();
}

void UrlParser::copy_base_scheme() {
  set_scheme(base_->scheme(), base_->scheme_kind_);
}

// The base's user name, password, host and port, after the scheme.
void UrlParser::copy_base_authority() {
  // Both texts start with the same scheme, so the base's offsets fit out_ unchanged; nothing but
  // the scheme may have been written before. Stopping at authority_end_ leaves out the "/." that
  // finish() may have put before the base's path; finish() decides on that anew.
  out_.append(base_->href_, base_->scheme_end_ + 1,
              base_->authority_end_ - base_->scheme_end_ - 1);
  url_.username_end_ = base_->username_end_;
  url_.host_start_ = base_->host_start_;
  url_.host_end_ = base_->host_end_;
  url_.authority_end_ = base_->authority_end_;
  url_.host_kind_ = base_->host_kind_;
  url_.port_ = base_->port_;
  url_.host_unsupported_ = base_->host_unsupported_;
  url_.path_start_ = out_.size();
}

void UrlParser::copy_base_path() {
  url_.path_start_ = out_.size();
  out_.append(base_->path());
}

void UrlParser::copy_base_query() {
  if (base_->query_start_ == Url::kNone) return;
  begin_query();
  out_.append(*base_->query());
}

void UrlParser::write_empty_host() {
  out_ += "//";
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.authority_end_ =
      url_.path_start_ = out_.size();
  url_.host_kind_ = HostKind::kEmpty;
}

// Cuts the last segment with its slash: "/a/b" becomes "/a", "/a" becomes empty, and an empty path
// stays empty.
void UrlParser::shorten_path() {
  const std::string_view path = std::string_view(out_).substr(url_.path_start_);
  // In a file URL a path that is just a drive, "/C:", is not cut, so ".." cannot climb above the
  // drive.
  if (is_file() && path.size() == 3 &&
      is_normalized_drive_letter(path.substr(1))) {
    return;
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) out_.resize(url_.path_start_ + slash);
}

// The host parser, writing the serialised host at the end of out_.
bool UrlParser::parse_host(std::string_view buffer, bool opaque) {
  if (!buffer.empty() && buffer[0] == '[') {
    if (buffer.size() < 2 || buffer.back() != ']') return false;
    const auto address = parse_ipv6(buffer.substr(1, buffer.size() - 2));
    if (!address) return false;
    out_ += '[';
    append_ipv6(out_, *address);
    out_ += ']';
    url_.host_kind_ = HostKind::kIpv6;
    return true;
  }
  if (opaque) {
    for (char c : buffer) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return false;
    }
    append_encoded(buffer, kC0Set);
    url_.host_kind_ = buffer.empty() ? HostKind::kEmpty : HostKind::kOpaque;
    return true;
  }
  // Percent-decoded and lowercased in place at the end of out_. No ASCII
  // character is removed or changed otherwise by the IDNA mapping, so a
  // forbidden one fails the host whatever the rest holds.
  const std::size_t start = out_.size();
  bool non_ascii = false;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    auto b = static_cast<unsigned char>(buffer[i]);
    // Decoding comes before the check, so "%2F" is judged as "/" and "%41" ends up as "a". A "%"
    // without two hex digits behind it stays a "%" and is checked as such.
    if (b == '%' && i + 2 < buffer.size() &&
        is_hex_digit(static_cast<unsigned char>(buffer[i + 1])) &&
        is_hex_digit(static_cast<unsigned char>(buffer[i + 2]))) {
      b = static_cast<unsigned char>(
          hex_digit_value(static_cast<unsigned char>(buffer[i + 1])) * 16 +
          hex_digit_value(static_cast<unsigned char>(buffer[i + 2])));
      i += 2;
    }
    if (b >= 0x80) {
      non_ascii = true;
    } else if (is_forbidden_domain(b)) {
      out_.resize(start);
      return false;
    }
    out_ += static_cast<char>(lower(b));
  }
  std::string_view domain = std::string_view(out_).substr(start);
  url_.host_kind_ = HostKind::kDomain;
  // The decoded text is thrown away and the host written from the input again, escaped. The parse
  // goes on with the other parts, but if it succeeds run() reports kUnsupportedHost.
  if (non_ascii) {
    out_.resize(start);
    append_encoded(buffer, kC0Set);
    url_.host_unsupported_ = true;
    return true;
  }
  // A domain whose end counts as a number must be an IPv4 address; if it does not parse as one,
  // the host fails and is not kept as a name. The address is read before the resize, because
  // `domain` views the text being cut.
  if (ends_in_number(domain)) {
    const auto ipv4 = parse_ipv4(domain);
    out_.resize(start);
    if (!ipv4) return false;
    append_ipv4(out_, *ipv4);
    url_.host_kind_ = HostKind::kIpv4;
    return true;
  }
  // Labels "xn--...": malformed punycode fails the host; a well-formed one
  // would need the Unicode tables to be judged.
  for (std::size_t label = 0; label <= domain.size();) {
    std::size_t dot = domain.find('.', label);
    if (dot == std::string_view::npos) dot = domain.size();
    const std::string_view text = domain.substr(label, dot - label);
    if (text.substr(0, 4) == "xn--") {
      if (check_punycode(text.substr(4)) == Punycode::kMalformed) {
        out_.resize(start);
        return false;
      }
      // No early return here: a later label may still be malformed and fail the host.
      url_.host_unsupported_ = true;
    }
    // After the last label `dot` is the size, so this goes past it and ends the loop: "a.xn--b" is
    // examined from 0 and from 2, and 8 stops it.
    label = dot + 1;
  }
  return true;
}

// A scheme is a letter and then scheme characters up to a ":"; "a/b" has none and is left to the
// base, with nothing consumed. Starting at 0 relies on clean_input() having cut leading spaces.
UrlParser::State UrlParser::scheme_start() {
  if (!is_alpha(at(0))) return State::kNoScheme;
  std::size_t q = 1;
  while (is_scheme_char(at(q))) ++q;
  if (at(q) != ':') return State::kNoScheme;
  out_.clear();
  for (std::size_t i = 0; i < q; ++i) {
    out_ += static_cast<char>(lower(static_cast<unsigned char>(in_[i])));
  }
  const std::string_view s = std::string_view(out_);
  Kind kind = Kind::kOther;
  if (s == "http") {
    kind = Kind::kHttp;
  } else if (s == "https") {
    kind = Kind::kHttps;
  } else if (s == "ws") {
    kind = Kind::kWs;
  } else if (s == "wss") {
    kind = Kind::kWss;
  } else if (s == "ftp") {
    kind = Kind::kFtp;
  } else if (s == "file") {
    kind = Kind::kFile;
  }
  // Added only after the comparisons, which need the bare lower-case name.
  out_ += ':';
  url_.scheme_end_ = q;
  url_.scheme_kind_ = kind;
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.authority_end_ =
      url_.path_start_ = out_.size();
  p_ = q + 1;
  if (kind == Kind::kFile) return State::kFile;
  if (special()) {
    // With the same scheme as the base, "http:x" is a relative link; with another base scheme, or
    // no base, "x" is the host.
    if (base_ != nullptr && base_->scheme() == url_.scheme()) {
      return State::kSpecialRelativeOrAuthority;
    }
    return State::kSpecialAuthoritySlashes;
  }
  if (at(p_) == '/') {
    ++p_;
    return State::kPathOrAuthority;
  }
  url_.opaque_path_ = true;
  return State::kOpaquePath;
}

UrlParser::State UrlParser::no_scheme() {
  p_ = 0;
  if (base_ == nullptr || base_->href_.empty()) return State::kFailed;
  if (base_->opaque_path_) {
    if (at(0) != '#') return State::kFailed;
    // The base up to its fragment; an opaque path has no host.
    copy_base_scheme();
    url_.opaque_path_ = true;
    copy_base_path();
    copy_base_query();
    p_ = 1;
    begin_fragment();
    return State::kFragment;
  }
  return base_->scheme_kind_ == Kind::kFile ? State::kFile : State::kRelative;
}

UrlParser::State UrlParser::special_relative_or_authority() {
  if (at(p_) == '/' && at(p_ + 1) == '/') {
    p_ += 2;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  return State::kRelative;
}

// The caller has already taken one slash. A second one opens an authority; otherwise the path
// follows without its slash, which path() writes itself.
UrlParser::State UrlParser::path_or_authority() {
  if (at(p_) == '/') {
    ++p_;
    return State::kAuthority;
  }
  return State::kPath;
}

std::optional<UrlParser::State> UrlParser::after_base_path(int c) {
  if (c == kEof) {
    copy_base_query();
    return State::kDone;
  }
  if (c == '?') {
    ++p_;
    begin_query();
    return State::kQuery;
  }
  if (c == '#') {
    ++p_;
    copy_base_query();
    begin_fragment();
    return State::kFragment;
  }
  return std::nullopt;
}

UrlParser::State UrlParser::relative() {
  copy_base_scheme();
  const int c = at(p_);
  // The authority is not copied yet, because a second slash may bring a new one.
  if (is_slash(c)) {
    ++p_;
    return State::kRelativeSlash;
  }
  copy_base_authority();
  copy_base_path();
  if (std::optional<State> next = after_base_path(c)) return *next;
  // The input brings a path, so the base's last segment goes: "c" against "/a/b" leaves "/a", and
  // path() adds "/c".
  shorten_path();
  return State::kPath;
}

// One slash is already consumed: "//x" replaces the base's authority, while "/x" keeps it and
// drops the base's path.
UrlParser::State UrlParser::relative_slash() {
  const int c = at(p_);
  if (special() && (c == '/' || c == '\\')) {
    ++p_;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  if (c == '/') {
    ++p_;
    return State::kAuthority;
  }
  copy_base_authority();
  return State::kPath;
}

UrlParser::State UrlParser::special_authority_slashes() {
  if (at(p_) == '/' && at(p_ + 1) == '/') p_ += 2;
  return State::kSpecialAuthorityIgnoreSlashes;
}

UrlParser::State UrlParser::special_authority_ignore_slashes() {
  while (at(p_) == '/' || at(p_) == '\\') ++p_;
  return State::kAuthority;
}

// The user name and password are everything before the last "@" (earlier
// ones percent-encoded), split at the first ":".
UrlParser::State UrlParser::authority() {
  std::size_t end = p_;
  std::size_t last_at = std::string_view::npos;
  // Scanning stops where the authority ends, so an "@" in the path or the query is not taken for
  // the end of the credentials.
  while (!ends_authority(at(end))) {
    if (in_[end] == '@') last_at = end;
    ++end;
  }
  out_ += "//";
  const std::size_t user_start = out_.size();
  if (last_at != std::string_view::npos) {
    if (last_at + 1 == end) return State::kFailed;  // credentials, no host
    const std::string_view info = in_.substr(p_, last_at - p_);
    // For "a@b:c@h" info is "a@b:c", which is written as "a%40b" and "c". Without a colon
    // substr(0, npos) takes all of it as the user name.
    const std::size_t colon = info.find(':');
    append_encoded(info.substr(0, colon), kUserinfoSet);
    url_.username_end_ = out_.size();
    if (colon != std::string_view::npos && colon + 1 < info.size()) {
      out_ += ':';
      append_encoded(info.substr(colon + 1), kUserinfoSet);
    }
    if (out_.size() != user_start) out_ += '@';
    p_ = last_at + 1;
  } else {
    // username_end_ equal to host_start_ is how password() sees that there are no credentials.
    url_.username_end_ = user_start;
  }
  url_.host_start_ = out_.size();
  return State::kHost;
}

UrlParser::State UrlParser::host() {
  bool inside_brackets = false;
  std::size_t q = p_;
  for (;; ++q) {
    const int c = at(q);
    // A ":" inside brackets belongs to an IPv6 address, so in "[::1]:80" only the one after "]"
    // starts the port.
    if ((c == ':' && !inside_brackets) || ends_authority(c)) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view buffer = in_.substr(p_, q - p_);
  const bool has_port = at(q) == ':';
  if (buffer.empty() && (has_port || special())) return State::kFailed;
  if (!parse_host(buffer, !special())) return State::kFailed;
  url_.host_end_ = url_.authority_end_ = url_.path_start_ = out_.size();
  p_ = has_port ? q + 1 : q;
  return has_port ? State::kPort : State::kPathStart;
}

UrlParser::State UrlParser::port() {
  std::size_t q = p_;
  std::uint32_t value = 0;
  while (is_digit(at(q))) {
    value = value * 10 + static_cast<std::uint32_t>(at(q) - '0');
    // Held at 0x10000 so that a long run of digits cannot overflow: the next step gives at most
    // 655369, which is held again.
    if (value > 0xFFFF) value = 0x10000;  // too big, however long
    ++q;
  }
  if (!ends_authority(at(q))) return State::kFailed;
  if (q > p_) {
    if (value > 0xFFFF) return State::kFailed;
    // No valid port equals this value, so a scheme without a default port keeps the number given.
    std::uint32_t default_port = 0x10000;
    switch (url_.scheme_kind_) {
      case Kind::kHttp:
      case Kind::kWs:
        default_port = 80;
        break;
      case Kind::kHttps:
      case Kind::kWss:
        default_port = 443;
        break;
      case Kind::kFtp:
        default_port = 21;
        break;
      case Kind::kFile:
      case Kind::kOther:
        break;
    }
    if (value != default_port) {
      url_.port_ = static_cast<std::int32_t>(value);
      out_ += ':';
      append_decimal(out_, value);
    }
  }
  url_.authority_end_ = url_.path_start_ = out_.size();
  p_ = q;
  return State::kPathStart;
}

UrlParser::State UrlParser::file() {
  set_scheme("file", Kind::kFile);
  const int c = at(p_);
  if (c == '/' || c == '\\') {
    ++p_;
    return State::kFileSlash;
  }
  if (base_ == nullptr || base_->scheme_kind_ != Kind::kFile) {
    write_empty_host();
    return State::kPath;
  }
  copy_base_authority();
  copy_base_path();
  if (std::optional<State> next = after_base_path(c)) return *next;
  // A drive letter in the input replaces the base's whole path: "D|/x" against "/C:/a/b" gives
  // "/D:/x".
  if (starts_with_windows_drive_letter(in_.substr(p_))) {
    out_.resize(url_.path_start_);
  } else {
    shorten_path();
  }
  return State::kPath;
}

UrlParser::State UrlParser::file_slash() {
  const int c = at(p_);
  if (c == '/' || c == '\\') {
    ++p_;
    return State::kFileHost;
  }
  if (base_ == nullptr || base_->scheme_kind_ != Kind::kFile) {
    write_empty_host();
    return State::kPath;
  }
  copy_base_authority();
  const std::string_view base_path = base_->path();
  // A path from the root stays on the base's drive: "/x" against "/C:/a" gives "/C:/x". An input
  // with a drive of its own, "/D|/x", does not take over the base's.
  if (!starts_with_windows_drive_letter(in_.substr(p_)) &&
      base_path.size() >= 3 &&
      is_normalized_drive_letter(base_path.substr(1, 2)) &&
      (base_path.size() == 3 || base_path[3] == '/')) {
    out_.append(base_path.substr(0, 3));
  }
  return State::kPath;
}

UrlParser::State UrlParser::file_host() {
  std::size_t q = p_;
  for (int c = at(q);
       c != kEof && c != '/' && c != '\\' && c != '?' && c != '#';
       c = at(++q)) {
  }
  const std::string_view buffer = in_.substr(p_, q - p_);
  if (is_windows_drive_letter(buffer)) {
    // The drive letter is read again as the first segment of the path.
    write_empty_host();
    return State::kPath;
  }
  p_ = q;
  if (buffer.empty()) {
    write_empty_host();
    return State::kPathStart;
  }
  out_ += "//";
  url_.username_end_ = url_.host_start_ = out_.size();
  if (!parse_host(buffer, false)) return State::kFailed;
  if (url_.host_kind_ == HostKind::kDomain && !url_.host_unsupported_ &&
      std::string_view(out_).substr(url_.host_start_) == "localhost") {
    out_.resize(url_.host_start_);
    url_.host_kind_ = HostKind::kEmpty;
  }
  url_.host_end_ = url_.authority_end_ = url_.path_start_ = out_.size();
  return State::kPathStart;
}

UrlParser::State UrlParser::path_start() {
  const int c = at(p_);
  url_.path_start_ = out_.size();
  if (special()) {
    if (c == '/' || c == '\\') ++p_;
    return State::kPath;
  }
  if (c == '?') {
    ++p_;
    begin_query();
    return State::kQuery;
  }
  if (c == '#') {
    ++p_;
    begin_fragment();
    return State::kFragment;
  }
  if (c == kEof) return State::kDone;
  if (c == '/') ++p_;
  return State::kPath;
}

// Segment by segment: each is written "/" and percent-encoded, then looked
// at as written, so "%2e" counts as ".".
UrlParser::State UrlParser::path() {
  const std::uint8_t stop =
      special() ? kEndsSegment | kEndsSpecialSegment : kEndsSegment;
  for (;;) {
    const std::size_t segment_start = out_.size();
    out_ += '/';
    // One pass: copy runs, encode what the path set holds, stop at the end
    // of the segment.
    std::size_t q = p_, run = p_;
    for (; q < in_.size(); ++q) {
      const auto b = static_cast<unsigned char>(in_[q]);
      const std::uint8_t scan = kPathScan[b];
      if (scan == 0) continue;
      if ((scan & stop) != 0) break;
      if ((scan & kEncodeInPath) == 0) continue;  // "\\" here
      out_.append(in_.data() + run, q - run);
      append_encoded_byte(b, true);
      run = q + 1;
    }
    out_.append(in_.data() + run, q - run);
    const int c = at(q);
    const bool slash = is_slash(c);
    const std::string_view segment =
        std::string_view(out_).substr(segment_start + 1);
    // A cheap test first: "%2e%2e", the longest spelling of a dot segment, has six characters, and
    // each spelling begins with "." or "%". A drive letter begins with neither, so the other
    // branch misses nothing.
    if (segment.size() <= 6 &&
        (segment.empty() || segment[0] == '.' || segment[0] == '%')) {
      if (is_double_dot(segment)) {
        // In "/a/b/../c" the ".." is removed, shorten_path() drops "/b" and the next round adds
        // "/c".
        out_.resize(segment_start);
        shorten_path();
        // At the end of the path no further round writes a slash, so "/a/b/.." gets one here and
        // becomes "/a/".
        if (!slash) out_ += '/';
      } else if (is_single_dot(segment)) {
        out_.resize(segment_start);
        if (!slash) out_ += '/';
      }
    } else if (is_file() && segment_start == url_.path_start_ &&
               is_windows_drive_letter(segment)) {
      // "C|" becomes "C:"; the offset skips the "/" and the letter.
      out_[segment_start + 2] = ':';
    }
    p_ = c == kEof ? q : q + 1;
    // Another round follows even if nothing is left, so a trailing slash is kept: "a/" gives "/a"
    // and then "/".
    if (slash) continue;
    if (c == '?') {
      begin_query();
      return State::kQuery;
    }
    if (c == '#') {
      begin_fragment();
      return State::kFragment;
    }
    return State::kDone;
  }
}

UrlParser::State UrlParser::opaque_path() {
  url_.path_start_ = out_.size();
  std::size_t q = p_;
  for (int c = at(q); c != kEof && c != '?' && c != '#'; c = at(++q)) {
  }
  append_encoded(in_.substr(p_, q - p_), kC0Set);
  const int c = at(q);
  p_ = q + 1;
  if (c == '?') {
    begin_query();
    return State::kQuery;
  }
  if (c == '#') {
    begin_fragment();
    return State::kFragment;
  }
  return State::kDone;
}

UrlParser::State UrlParser::query() {
  std::size_t hash = in_.find('#', p_);
  if (hash == std::string_view::npos) hash = in_.size();
  // The page's encoding: a windows-1252 byte stands for itself.
  const Kind kind = url_.scheme_kind_;
  // Under this condition a high byte is escaped as the page holds it: 0xE9 on a windows-1252 page
  // gives "%E9" in the query but "%C3%A9" in the path. In ws, wss and non-special URLs the query
  // gets the UTF-8 form too.
  const bool page_bytes = options_.query == QueryEncoding::kPage && special() &&
                          kind != Kind::kWs && kind != Kind::kWss;
  append_encoded(in_.substr(p_, hash - p_),
                 special() ? kSpecialQuerySet : kQuerySet, !page_bytes);
  if (hash == in_.size()) return State::kDone;
  p_ = hash + 1;
  begin_fragment();
  return State::kFragment;
}

UrlParser::State UrlParser::fragment() {
  // Takes all the rest; a further "#" is not in the set and stays as it is.
  append_encoded(in_.substr(p_), kFragmentSet);
  return State::kDone;
}

// A path of a URL without host that starts with an empty segment gets "/."
// in front, so that "//" is not read back as an authority.
void UrlParser::finish() {
  if (url_.host_kind_ != HostKind::kNone || url_.opaque_path_ ||
      url_.path_start_ != url_.authority_end_) {
    return;
  }
  const std::string_view path = url_.path();
  if (path.size() < 2 || path[0] != '/' || path[1] != '/') return;
  out_.insert(url_.path_start_, "/.");
  // What lies behind the insertion moves by two. path_start_ goes past the "/.", which is thus not
  // part of the path.
  url_.path_start_ += 2;
  if (url_.query_start_ != Url::kNone) url_.query_start_ += 2;
  if (url_.fragment_start_ != Url::kNone) url_.fragment_start_ += 2;
}

UrlStatus UrlParser::run() {
  // The Url may hold an earlier result, so its fields are set back before the first state runs.
  out_.clear();
  url_.scheme_end_ = url_.username_end_ = url_.host_start_ = url_.host_end_ =
      url_.authority_end_ = url_.path_start_ = 0;
  url_.query_start_ = url_.fragment_start_ = Url::kNone;
  url_.port_ = -1;
  url_.host_kind_ = HostKind::kNone;
  url_.scheme_kind_ = Kind::kOther;
  url_.opaque_path_ = false;
  url_.host_unsupported_ = false;
  State state = State::kSchemeStart;
  for (;;) {
    switch (state) {
      case State::kSchemeStart:
        state = scheme_start();
        break;
      case State::kNoScheme:
        state = no_scheme();
        break;
      case State::kSpecialRelativeOrAuthority:
        state = special_relative_or_authority();
        break;
      case State::kPathOrAuthority:
        state = path_or_authority();
        break;
      case State::kRelative:
        state = relative();
        break;
      case State::kRelativeSlash:
        state = relative_slash();
        break;
      case State::kSpecialAuthoritySlashes:
        state = special_authority_slashes();
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        state = special_authority_ignore_slashes();
        break;
      case State::kAuthority:
        state = authority();
        break;
      case State::kHost:
        state = host();
        break;
      case State::kPort:
        state = port();
        break;
      case State::kFile:
        state = file();
        break;
      case State::kFileSlash:
        state = file_slash();
        break;
      case State::kFileHost:
        state = file_host();
        break;
      case State::kPathStart:
        state = path_start();
        break;
      case State::kPath:
        state = path();
        break;
      case State::kOpaquePath:
        state = opaque_path();
        break;
      case State::kQuery:
        state = query();
        break;
      case State::kFragment:
        state = fragment();
        break;
      case State::kDone:
        // Comes last, because it shifts offsets that the states have recorded.
        finish();
        return url_.host_unsupported_ ? UrlStatus::kUnsupportedHost
                                      : UrlStatus::kOk;
      case State::kFailed:
        // No half-written URL is left to the caller. An unsupported host, by contrast, keeps the
        // parsed text.
        url_ = Url();
        return UrlStatus::kFailure;
    }
  }
}

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Appends `bytes` read as UTF-8, each maximal invalid sequence as U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    // These bounds apply to the second byte only and go back to 0x80..0xBF after it.
    unsigned lower_bound = 0x80, upper_bound = 0xBF;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // Together with the 0xF0 case this refuses overlong forms; the limits for 0xED and 0xF4
      // refuse surrogates and code points above U+10FFFF.
      if (b == 0xE0) lower_bound = 0xA0;
      if (b == 0xED) upper_bound = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower_bound = 0x90;
      if (b == 0xF4) upper_bound = 0x8F;
    }
    std::size_t seen = 1;
    while (seen <= need && i + seen < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + seen]);
      if (next < lower_bound || next > upper_bound) break;
      lower_bound = 0x80;
      upper_bound = 0xBF;
      ++seen;
    }
    if (need != 0 && seen == need + 1) {
      out.append(bytes.substr(i, seen));
    } else {
      // One mark stands for the bytes that fitted so far: in E2 82 41 the first two become one
      // U+FFFD, and 0x41 is read afresh as "A".
      out += "\xEF\xBF\xBD";
      if (need == 0) seen = 1;  // a byte that starts nothing
    }
    i += seen;
  }
}

// Pure ASCII returns without a copy; at the first high byte the whole text is repaired and
// compared, since valid text comes through unchanged.
bool is_valid_utf8(std::string_view bytes) {
  std::string checked;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      append_valid_utf8(checked, bytes);
      return checked == bytes;
    }
  }
  return true;
}

// The input as the parser reads it: characters decoded (for a utf8 page,
// invalid sequences replaced), leading and trailing C0 controls and spaces
// cut, tabs and newlines removed. A view of `raw` unless something changes.
std::string_view clean_input(std::string_view raw, PageEncoding encoding,
                             std::string& scratch) {
  if (encoding == PageEncoding::kUtf8 && !is_valid_utf8(raw)) {
    std::string decoded;
    append_valid_utf8(decoded, raw);
    scratch.swap(decoded);
    raw = scratch;
  }
  std::size_t begin = 0, end = raw.size();
  while (begin < end &&
         is_c0_or_space(static_cast<unsigned char>(raw[begin]))) {
    ++begin;
  }
  while (end > begin &&
         is_c0_or_space(static_cast<unsigned char>(raw[end - 1]))) {
    --end;
  }
  raw = raw.substr(begin, end - begin);
  if (raw.empty()) return raw;  // memchr takes no null pointer
  const bool removal = std::memchr(raw.data(), '\t', raw.size()) != nullptr ||
                       std::memchr(raw.data(), '\n', raw.size()) != nullptr ||
                       std::memchr(raw.data(), '\r', raw.size()) != nullptr;
  if (!removal) return raw;
  // A second string is needed, because `raw` may already be a view of `scratch` after the UTF-8
  // repair.
  std::string kept;
  kept.reserve(raw.size());
  for (char c : raw) {
    if (!is_tab_or_newline(static_cast<unsigned char>(c))) kept += c;
  }
  scratch.swap(kept);
  return scratch;
}

}  // namespace

UrlStatus parse_url(std::string_view input, const Url* base,
                    const UrlOptions& options, Url& out) {
  if (base == &out) {  // the parse clears `out` first
    const Url copy = *base;
    return parse_url(input, &copy, options, out);
  }
  // Must live until run() returns, since `cleaned` may be a view of it.
  std::string scratch;
  const std::string_view cleaned =
      clean_input(input, options.encoding, scratch);
  // `input` must not view the text of `out`, which run() clears before it reads.
  return UrlParser(cleaned, base, options, out).run();
}

ParsedUrl parse_url(std::string_view input, const Url* base,
                    const UrlOptions& options) {
  ParsedUrl parsed;
  parsed.status = parse_url(input, base, options, parsed.url);
  return parsed;
}

ResolvedLink resolve(std::string_view value, const Url& base,
                     const UrlOptions& options) {
  ResolvedLink link;
  Url url;
  link.status = parse_url(value, &base, options, url);
  // An unsupported host returns here as well, so `target` is filled only for kOk and callers must
  // look at `status` first.
  if (link.status != UrlStatus::kOk) return link;
  link.target = url.href_without_fragment();
  if (const auto fragment = url.fragment()) link.fragment = *fragment;
  return link;
}

}  // namespace veska::naming
