// Fuzzes parse_url with any base and link bytes, page encoding and query
// encoding: no crash; href is printable ASCII; parsing a serialised URL
// gives the same serialisation (idempotence), with and without the base it
// was resolved against; the components put together again are href; and a
// link of ASCII only resolves alike under every encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "naming/url.h"

namespace {

using veska::fuzz::check;
using veska::naming::HostKind;
using veska::naming::ParsedUrl;
using veska::naming::Url;
using veska::naming::UrlOptions;
using veska::naming::UrlStatus;

// The URL written out from its accessors, as the standard serialises one.
std::string rebuilt(const Url& u) {
  std::string s(u.scheme());
  s += ':';
  if (u.host_kind() != HostKind::kNone) {
    s += "//";
    // A password without a username still needs the userinfo part: an empty username and the
    // password "p" give ":p@". The ":" is written only for a non-empty password, the "@" when
    // either is there.
    if (!u.username().empty() || !u.password().empty()) {
      s += u.username();
      if (!u.password().empty()) {
        s += ':';
        s += u.password();
      }
      s += '@';
    }
    s += u.host();
    if (u.port()) s += ':' + std::to_string(*u.port());
  } else if (!u.has_opaque_path() && u.path().substr(0, 2) == "//") {
    // Without a host, a path such as "//a" straight after "x:" would read as the host "a". Writing
    // "x:/.//a" keeps it a path when href is parsed again.
    s += "/.";
  }
  s += u.path();
  // Presence is tested, not content: a query that is there but empty still writes its "?", as an
  // empty fragment writes its "#".
  if (u.query()) {
    s += '?';
    s += *u.query();
  }
  if (u.fragment()) {
    s += '#';
    s += *u.fragment();
  }
  return s;
}

void check_url(const Url& u, const UrlOptions& options) {
  const std::string_view href = u.href();
  for (char c : href) {
    const auto b = static_cast<unsigned char>(c);
    check(b >= 0x20 && b < 0x7F, "href is printable ASCII", href);
  }
  check(rebuilt(u) == href, "the components make up href", rebuilt(u), href);
  const std::string_view without = u.href_without_fragment();
  check(href.substr(0, without.size()) == without &&
            (without.size() == href.size()) == !u.fragment().has_value(),
        "href_without_fragment is href up to the fragment", without, href);
  // An opaque path ("mailto:a") is not a list of segments, so joining with "/" could not give it
  // back.
  if (!u.has_opaque_path()) {
    std::string joined;
    for (std::string_view segment : u.path_segments()) {
      joined += '/';
      joined += segment;
    }
    check(joined == u.path(), "the segments make up the path", joined,
          u.path());
  }
  // href is ASCII, so every encoding reads it alike.
  const ParsedUrl again = veska::naming::parse_url(href, nullptr, options);
  // No base is passed: href must be absolute and stand on its own.
  check(again.ok() && again.url.href() == href, "parsing href gives href",
        again.url.href(), href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  UrlOptions options;
  options.encoding = (data[0] & 1) != 0
                         ? veska::naming::PageEncoding::kUtf8
                         : veska::naming::PageEncoding::kWindows1252;
  options.query = (data[0] & 2) != 0 ? veska::naming::QueryEncoding::kUtf8
                                     : veska::naming::QueryEncoding::kPage;
  const bool has_base = (data[0] & 4) != 0;
  const std::string_view rest = veska::fuzz::input_bytes(data, size, 2);
  // The remainder is taken of the size plus one, so the base may be anything from empty to the
  // whole rest: with 10 bytes, 25 gives 25 % 11 = 3. An empty rest divides by 1, not by 0.
  const std::size_t base_size = has_base ? data[1] % (rest.size() + 1) : 0;
  const std::string_view base_text = rest.substr(0, base_size);
  const std::string_view link = rest.substr(base_size);

  ParsedUrl base;
  if (has_base) {
    base = veska::naming::parse_url(base_text, nullptr, options);
    if (base.ok()) check_url(base.url, options);
  }
  // A base that failed to parse is dropped and the link is then parsed as if it had none.
  const Url* base_url =
      has_base && base.status != UrlStatus::kFailure ? &base.url : nullptr;
  const ParsedUrl parsed = veska::naming::parse_url(link, base_url, options);
  if (parsed.status == UrlStatus::kFailure) {
    check(parsed.url.href().empty(), "a failure leaves the URL empty",
          parsed.url.href());
    return 0;
  }
  if (parsed.ok()) {
    check_url(parsed.url, options);
    if (base.ok()) {
      // href is absolute, so resolving it against the same base must take nothing from that base.
      const ParsedUrl again =
          veska::naming::parse_url(parsed.url.href(), &base.url, options);
      check(again.ok() && again.url.href() == parsed.url.href(),
            "parsing href against the base gives href", again.url.href(),
            parsed.url.href());
    }
  }

  // ASCII alone: the encodings cannot matter.
  bool ascii = true;
  // Both halves count, as a non-ASCII byte of the base can reach the resolved link.
  for (char c : std::string(base_text) + std::string(link)) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    UrlOptions other = options;
    // Only the page encoding is swapped; the query option stays, so a difference can come from the
    // encoding alone.
    other.encoding = options.encoding == veska::naming::PageEncoding::kUtf8
                         ? veska::naming::PageEncoding::kWindows1252
                         : veska::naming::PageEncoding::kUtf8;
    const ParsedUrl other_base =
        veska::naming::parse_url(base_text, nullptr, other);
    // The base is parsed anew under the other encoding, but passed only if the first run had one.
    // Otherwise the two runs would differ in more than encoding.
    const ParsedUrl same = veska::naming::parse_url(
        link, base_url != nullptr ? &other_base.url : nullptr, other);
    check(same.status == parsed.status && same.url.href() == parsed.url.href(),
          "ASCII resolves alike in every encoding", same.url.href(),
          parsed.url.href());
  }
  return 0;
}
