// Parses and resolves URLs the way a web browser does (the WHATWG URL
// Standard's basic URL parser), so that a link is resolved exactly as it was.
// The rules are those of the standard as of 2024, which Node 20 follows: "^"
// stays as written in paths, and so do spaces in opaque paths. Where Node 20
// itself strays (a few dot segments left in paths, empty queries of a base
// lost) this parser keeps to the standard; tests/url/ lists those cases.
#ifndef VESKA_NAMING_URL_H_
#define VESKA_NAMING_URL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska::naming {

// What a URL's host is. `none` is the null host (mailto:x, foo:/x), `empty`
// the empty one (file:///x, foo:///x).
enum class HostKind : unsigned char {
  kNone,
  kEmpty,
  kDomain,
  kIpv4,
  kIpv6,
  kOpaque
};

// The outcome of a parse. `unsupported_host` is not a failure of the input:
// the host of a special URL needs the Unicode IDNA tables, which this parser
// leaves out, and a caller keeps such a link as written. Such a host holds
// non-ASCII text after percent-decoding ("caf\xE9.com", "caf%C3%A9.com"),
// or a label "xn--" whose punycode is well formed: whether it decodes to a
// valid label takes the tables, and parsers disagree on labels that decode
// to ASCII alone. Malformed punycode ("xn--", a "*" among the digits, a
// number cut short) fails, as everywhere, and so does a host with a
// forbidden character ("<", "%", a space ...) whatever else it holds; an
// ASCII host that ends in a number is an IPv4 address or fails. Other
// ASCII hosts are lowercased and checked exactly as the standard does;
// hosts of other schemes (foo://caf\xE9/) need no tables.
enum class UrlStatus : unsigned char { kOk, kFailure, kUnsupportedHost };

// How the input bytes are read. A 1990s page is windows-1252 (Latin-1 as
// browsers read it): every byte is one character, bytes 0x80-0x9F being the
// windows-1252 ones (0x80 is U+20AC). A utf8 page has each invalid sequence
// read as U+FFFD, as a browser's decoder does.
enum class PageEncoding : unsigned char { kWindows1252, kUtf8 };

// How non-ASCII characters of a query are percent-encoded. `page` is what a
// browser does for a link on a page: the bytes of the page's encoding
// (windows-1252 "\xE9" gives "%E9"), though UTF-8 for ws, wss and non-special
// schemes. `utf8` is what the URL class of JavaScript does ("%C3%A9"). Paths,
// fragments and user names are UTF-8 in both.
enum class QueryEncoding : unsigned char { kPage, kUtf8 };

struct UrlOptions {
  PageEncoding encoding = PageEncoding::kWindows1252;
  QueryEncoding query = QueryEncoding::kPage;
};

// A parsed URL. It holds its serialisation, `href`, and the offsets of the
// components within it, so a component is a view and copying a URL is one
// string copy. Components are the serialised (percent-encoded) ASCII text.
// A default-constructed Url is empty (its href is "") and is no base.
class Url {
 public:
  // The whole URL as the standard serialises it: always printable ASCII.
  std::string_view href() const { return href_; }
  std::string_view href_without_fragment() const {
    return std::string_view(href_).substr(0, fragment_start_);
  }

  // Lower case, without the ":".
  std::string_view scheme() const {
    return std::string_view(href_).substr(0, scheme_end_);
  }
  // http, https, ws, wss, ftp and file: hosts are domains or addresses, "\"
  // is a "/", default ports are dropped.
  bool is_special() const { return scheme_kind_ != SchemeKind::kOther; }
  // A path that is one opaque string (mailto:a@b, javascript:..., data:...)
  // rather than a list of segments; such a URL resolves nothing relative.
  bool has_opaque_path() const { return opaque_path_; }

  std::string_view username() const;
  std::string_view password() const;
  HostKind host_kind() const { return host_kind_; }
  // The serialised host: "example.com", "127.0.0.1", "[::1]", or "".
  std::string_view host() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
  }
  // The port as written; a scheme's default port is dropped, so it is empty.
  std::optional<std::uint16_t> port() const;
  // The serialised path: "/a/b.html", "" (foo://h), or the opaque path.
  std::string_view path() const {
    return std::string_view(href_).substr(path_start_,
                                          path_end() - path_start_);
  }
  // The segments of a path that is a list: "/a/b/" gives "a", "b", "".
  // Empty for an opaque path.
  std::vector<std::string_view> path_segments() const;
  // Without the "?" or "#"; nullopt when there is none ("x?" has "").
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

 private:
  friend class UrlParser;
  enum class SchemeKind : unsigned char {
    kOther,
    kHttp,
    kHttps,
    kWs,
    kWss,
    kFtp,
    kFile
  };
  static constexpr std::size_t kNone = std::string::npos;

  std::size_t path_end() const {
    return query_start_ != kNone      ? query_start_
           : fragment_start_ != kNone ? fragment_start_
                                      : href_.size();
  }

  // href_ = scheme ":" ["//" [user [":" password] "@"] host [":" port]]
  //         ["/."] path ["?" query] ["#" fragment]
  std::string href_;
  std::size_t scheme_end_ = 0;    // the ":"
  std::size_t username_end_ = 0;  // user name is [scheme_end_ + 3, here)
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t authority_end_ = 0;       // after the port
  std::size_t path_start_ = 0;          // after a "/." that keeps "//" a path
  std::size_t query_start_ = kNone;     // the "?"
  std::size_t fragment_start_ = kNone;  // the "#"
  std::int32_t port_ = -1;
  HostKind host_kind_ = HostKind::kNone;
  SchemeKind scheme_kind_ = SchemeKind::kOther;
  bool opaque_path_ = false;
  bool host_unsupported_ = false;
};

// Parses `input` (the bytes of an attribute value, entities already
// replaced) against `base`, which may be null, into `out`, reusing its
// storage: a loop that resolves every link of a page into one Url allocates
// nothing once the Url has grown. On failure `out` is empty. On
// unsupported_host `out` holds the URL with that host as written
// (percent-encoded, not lowercased); resolving against such a URL gives
// unsupported_host again wherever its host is taken. `base` may be `&out`
// (at the cost of a copy). Never throws but std::bad_alloc.
[[nodiscard]] UrlStatus parse_url(std::string_view input, const Url* base,
                                  const UrlOptions& options, Url& out);

struct ParsedUrl {
  UrlStatus status = UrlStatus::kFailure;
  Url url;  // see parse_url above
  bool ok() const { return status == UrlStatus::kOk; }
};
ParsedUrl parse_url(std::string_view input, const Url* base = nullptr,
                    const UrlOptions& options = {});

// A link resolved for the rewriter: the URL to look up among the cached
// objects, and the fragment to put back after the local name.
struct ResolvedLink {
  UrlStatus status = UrlStatus::kFailure;
  std::string target;                   // href without fragment, when ok
  std::optional<std::string> fragment;  // without the "#"
  bool ok() const { return status == UrlStatus::kOk; }
};
ResolvedLink resolve(std::string_view value, const Url& base,
                     const UrlOptions& options = {});

}  // namespace veska::naming
#endif  // VESKA_NAMING_URL_H_
