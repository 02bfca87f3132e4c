// Tests of the URL parser by name: links as 1990s pages wrote them, the
// cases where Node's parser errs (so the oracle test cannot pin them), the
// page encodings, unsupported hosts, and what the accessors give. The bulk
// of the proof is tests/url/url_oracle_test.py, against Node and whatwg-url.
#include "naming/url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace veska::naming {
namespace {

struct ResolveCase {
  std::string_view base;  // "" for none
  std::string_view input;
  std::string_view want;  // the href, "failure" or "unsupported"
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.input)) << " against "
      << testing::PrintToString(std::string(c.base)) << " -> " << c.want;
}

std::string answer(std::string_view base, std::string_view input,
                   const UrlOptions& options = {}) {
  ParsedUrl parsed_base;
  if (!base.empty()) {
    parsed_base = parse_url(base, nullptr, options);
    if (!parsed_base.ok()) return "base " + std::string(base) + " fails";
  }
  const ParsedUrl parsed =
      parse_url(input, base.empty() ? nullptr : &parsed_base.url, options);
  switch (parsed.status) {
    case UrlStatus::kOk:
      return std::string(parsed.url.href());
    case UrlStatus::kUnsupportedHost:
      return "unsupported";
    case UrlStatus::kFailure:
      break;
  }
  return "failure";
}

constexpr std::string_view kPage = "http://www.x.com/docs/guide/index.html";

class PageLinks : public testing::TestWithParam<ResolveCase> {};

TEST_P(PageLinks, ResolveAsTheBrowserDid) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(answer(c.base, c.input), c.want);
}

constexpr ResolveCase kPageLinks[] = {
    {kPage, "../images/a.gif", "http://www.x.com/docs/images/a.gif"},
    {kPage, "../../../../a.gif", "http://www.x.com/a.gif"},  // stops at root
    {kPage, "/", "http://www.x.com/"},
    {kPage, "//other.host/x", "http://other.host/x"},
    {kPage, "page.html#sec", "http://www.x.com/docs/guide/page.html#sec"},
    {kPage, "#top", "http://www.x.com/docs/guide/index.html#top"},
    {kPage, "", "http://www.x.com/docs/guide/index.html"},
    {kPage, "HTTP://WWW.X.COM:80/A/../B", "http://www.x.com/B"},
    {kPage, "http://www.x.com:0080/", "http://www.x.com/"},
    {kPage, "http://www.x.com:8080/", "http://www.x.com:8080/"},
    {kPage, "http://www.x.com:65536/", "failure"},
    {kPage, "http:x.html", "http://www.x.com/docs/guide/x.html"},
    {kPage, "https:x.html", "https://x.html/"},  // another scheme: a host
    {kPage, "mailto:a@b", "mailto:a@b"},
    {kPage, "javascript:history.back()", "javascript:history.back()"},
    {kPage, "news:comp.lang.c", "news:comp.lang.c"},
    {kPage, "file:///C|/WWW/INDEX.HTM", "file:///C:/WWW/INDEX.HTM"},
    {kPage, "c:\\x.gif", "c:\\x.gif"},  // scheme "c", opaque path
    {kPage, "images\\a.gif", "http://www.x.com/docs/guide/images/a.gif"},
    {"", "foo://h/a\\b", "foo://h/a\\b"},  // "\\" is a "/" only if special
    {kPage, "  /x ", "http://www.x.com/x"},
    {kPage, "\t/x\n.html\r", "http://www.x.com/x.html"},
    {kPage, "a b.html?q=a b#c d",
     "http://www.x.com/docs/guide/a%20b.html?q=a%20b#c%20d"},
    {kPage, "%2e%2E/x", "http://www.x.com/docs/x"},
    {kPage, ".%2e/x", "http://www.x.com/docs/x"},
    {kPage, "x/%2e/./y", "http://www.x.com/docs/guide/x/y"},
    {kPage, "...", "http://www.x.com/docs/guide/..."},  // not a dot segment
    {kPage, "http://0x7f.1/", "http://127.0.0.1/"},
    {kPage, "http://127.1/", "http://127.0.0.1/"},
    {kPage, "http://999.0.0.1/", "failure"},
    {kPage, "http://1.2.3.4.5/", "failure"},
    {kPage, "http://a.b.09/", "failure"},  // ends in a number, not octal
    {kPage, "http://a.09b/", "http://a.09b/"},
    {kPage, "http://[1:0:0:0:0:0:0:1]/", "http://[1::1]/"},
    {kPage, "http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
    {kPage, "http://[1::2::3]/", "failure"},
    {kPage, "http://u:p@h/", "http://u:p@h/"},
    {kPage, "http://a@b@h/", "http://a%40b@h/"},
    {kPage, "http://@h/", "http://h/"},
    {kPage, "http://u@/", "failure"},
    {kPage, "http://a b/", "failure"},
    {kPage, "http://a%2Eb/", "http://a.b/"},
    {kPage, "http://a%25b/", "failure"},      // "%" is no domain character
    {kPage, "foo://A%2Eb/", "foo://A%2Eb/"},  // opaque host: as written
    {"file:///C:/WWW/INDEX.HTM", "/x.gif", "file:///C:/x.gif"},
    {"file:///C:/WWW/INDEX.HTM", "../../../x.gif", "file:///C:/x.gif"},
    {"file:///C:/WWW/INDEX.HTM", "D|/x.gif", "file:///D:/x.gif"},
    {"file:///C:/WWW/INDEX.HTM", "//h/x", "file://h/x"},
    {"file:///C:/WWW/INDEX.HTM", "file://localhost/x", "file:///x"},
    {"", "x.html", "failure"},  // no base
    {"mailto:a@b", "x.html", "failure"},
    {"mailto:a@b", "#f", "mailto:a@b#f"},
    // Where Node 20's parser errs; these are the standard's answers.
    {"mailto:a@b", "x#y", "failure"},
    {"foo://h/a", "..", "foo://h/"},
    {"foo:/a", "..", "foo:/"},
    {"http://h/?", "", "http://h/?"},
    {"http://h/?", "#f", "http://h/?#f"},
    {"file:///z:x", "1", "file:///1"},
    {"", "http://h//.x/.", "http://h//.x/"},
    {"", "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
    {"", "web+demo:/a/..//not-a-host/", "web+demo:/.//not-a-host/"},
};
INSTANTIATE_TEST_SUITE_P(Url, PageLinks, testing::ValuesIn(kPageLinks));

class Hosts : public testing::TestWithParam<ResolveCase> {};

TEST_P(Hosts, NeedingTheIdnaTablesAreUnsupported) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(answer(c.base, c.input), c.want);
}

constexpr ResolveCase kHosts[] = {
    {"", "http://caf\xE9.com/", "unsupported"},
    {"", "http://caf%C3%A9.com/", "unsupported"},
    {"", "http://%80/", "unsupported"},
    {"", "http://xn--zca.com/", "unsupported"},
    {"", "http://XN--ZCA.com/", "unsupported"},
    {"", "http://xn--/", "failure"},  // encodes nothing
    {"", "http://xn---/", "failure"},
    {"", "http://xn--a-b*/", "failure"},    // "*" is no punycode digit
    {"", "http://xn--ab/", "unsupported"},  // cut short? needs decoding
    {"", "http://xn-a.com/", "http://xn-a.com/"},
    {"", "http://caf\xE9<.com/", "failure"},     // a forbidden one decides
    {"", "http://xn--zca.1/", "failure"},        // ends in a number
    {"", "foo://caf\xE9/", "foo://caf%C3%A9/"},  // opaque: no IDNA
    {"", "http://[caf\xE9]/", "failure"},
};
INSTANTIATE_TEST_SUITE_P(Url, Hosts, testing::ValuesIn(kHosts));

TEST(Url, ResolvingAgainstAnUnsupportedBaseIsUnsupportedWhereItsHostIsTaken) {
  const ParsedUrl base = parse_url("http://caf\xE9.com/a/b.html");
  ASSERT_EQ(base.status, UrlStatus::kUnsupportedHost);
  EXPECT_EQ(base.url.host(), "caf%C3%A9.com");  // as written, encoded
  EXPECT_EQ(parse_url("c.html", &base.url).status, UrlStatus::kUnsupportedHost);
  const ParsedUrl other = parse_url("//other/x", &base.url);
  EXPECT_TRUE(other.ok());
  EXPECT_EQ(other.url.href(), "http://other/x");
}

struct EncodingCase {
  std::string_view input;
  PageEncoding encoding;
  QueryEncoding query;
  std::string_view want;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.input))
      << (c.encoding == PageEncoding::kUtf8 ? " utf8" : " windows-1252")
      << (c.query == QueryEncoding::kUtf8 ? " utf8 query" : " page query")
      << " -> " << c.want;
}

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, FollowThePage) {
  const EncodingCase& c = GetParam();
  EXPECT_EQ(answer("", c.input, {c.encoding, c.query}), c.want);
}

constexpr auto k1252 = PageEncoding::kWindows1252;
constexpr auto kUtf8 = PageEncoding::kUtf8;
constexpr auto kPageQ = QueryEncoding::kPage;
constexpr auto kUtf8Q = QueryEncoding::kUtf8;

constexpr EncodingCase kEncodings[] = {
    // A windows-1252 byte is its character, UTF-8 in paths and fragments.
    {"http://h/\xE9", k1252, kPageQ, "http://h/%C3%A9"},
    {"http://h/\x80", k1252, kPageQ, "http://h/%E2%82%AC"},
    {"http://h/\x81", k1252, kPageQ, "http://h/%C2%81"},  // undefined: C1
    {"http://h/#\x9F", k1252, kPageQ, "http://h/#%C5%B8"},
    // Queries take the page's bytes, but for ws, wss and other schemes.
    {"http://h/?sm\xF6rg\xE5sbord", k1252, kPageQ, "http://h/?sm%F6rg%E5sbord"},
    {"http://h/?\x80", k1252, kPageQ, "http://h/?%80"},
    {"file:///x?\xE9", k1252, kPageQ, "file:///x?%E9"},
    {"ws://h/?\xE9", k1252, kPageQ, "ws://h/?%C3%A9"},
    {"foo://h/?\xE9", k1252, kPageQ, "foo://h/?%C3%A9"},
    {"http://h/?\xE9", k1252, kUtf8Q, "http://h/?%C3%A9"},
    {"http://h/?'", k1252, kPageQ, "http://h/?%27"},  // special: ' too
    {"foo://h/?'", k1252, kPageQ, "foo://h/?'"},
    // A UTF-8 page: valid sequences stay, each broken one is U+FFFD.
    {"http://h/\xC3\xA9", kUtf8, kPageQ, "http://h/%C3%A9"},
    {"http://h/\xC3", kUtf8, kPageQ, "http://h/%EF%BF%BD"},
    {"http://h/\xED\xA0\x80", kUtf8, kPageQ,
     "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // a surrogate
    {"http://h/\xE2\x82", kUtf8, kPageQ, "http://h/%EF%BF%BD"},
    {"http://h/\xE2\x82\t\xAC", kUtf8, kPageQ,
     "http://h/%EF%BF%BD%EF%BF%BD"},  // decoded before the tab goes
    {"http://h/?\xC3\xA9", kUtf8, kPageQ, "http://h/?%C3%A9"},
};
INSTANTIATE_TEST_SUITE_P(Url, Encodings, testing::ValuesIn(kEncodings));

TEST(Url, AccessorsGiveTheComponentsAsSerialised) {
  const ParsedUrl p =
      parse_url("HTTP://Us%65r:pa ss@WWW.X.COM:8080/a/./b/../c/?q=1#Frag");
  ASSERT_TRUE(p.ok());
  const Url& u = p.url;
  EXPECT_EQ(u.href(), "http://Us%65r:pa%20ss@www.x.com:8080/a/c/?q=1#Frag");
  EXPECT_EQ(u.href_without_fragment(),
            "http://Us%65r:pa%20ss@www.x.com:8080/a/c/?q=1");
  EXPECT_EQ(u.scheme(), "http");
  EXPECT_TRUE(u.is_special());
  EXPECT_FALSE(u.has_opaque_path());
  EXPECT_EQ(u.username(), "Us%65r");
  EXPECT_EQ(u.password(), "pa%20ss");
  EXPECT_EQ(u.host_kind(), HostKind::kDomain);
  EXPECT_EQ(u.host(), "www.x.com");
  EXPECT_EQ(u.port(), 8080);
  EXPECT_EQ(u.path(), "/a/c/");
  EXPECT_EQ(u.path_segments(), (std::vector<std::string_view>{"a", "c", ""}));
  EXPECT_EQ(u.query(), "q=1");
  EXPECT_EQ(u.fragment(), "Frag");
}

struct HostKindCase {
  std::string_view input;
  HostKind kind;
  std::string_view host;
};

void PrintTo(const HostKindCase& c, std::ostream* os) { *os << c.input; }

class HostKinds : public testing::TestWithParam<HostKindCase> {};

TEST_P(HostKinds, AreTold) {
  const ParsedUrl p = parse_url(GetParam().input);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.url.host_kind(), GetParam().kind);
  EXPECT_EQ(p.url.host(), GetParam().host);
  EXPECT_EQ(p.url.username(), "");
  EXPECT_EQ(p.url.password(), "");
  EXPECT_EQ(p.url.port(), std::nullopt);
}

constexpr HostKindCase kHostKinds[] = {
    {"http://x.com/", HostKind::kDomain, "x.com"},
    {"http://2130706433/", HostKind::kIpv4, "127.0.0.1"},
    {"http://[::1]/", HostKind::kIpv6, "[::1]"},
    {"foo://x.com/", HostKind::kOpaque, "x.com"},
    {"file:///x", HostKind::kEmpty, ""},
    {"foo:///x", HostKind::kEmpty, ""},
    {"mailto:a@b", HostKind::kNone, ""},
    {"foo:/a/b", HostKind::kNone, ""},
};
INSTANTIATE_TEST_SUITE_P(Url, HostKinds, testing::ValuesIn(kHostKinds));

TEST(Url, OpaquePathsAndEmptyParts) {
  const ParsedUrl m = parse_url("mailto:Bob <b@x.com>?subject=Hi");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m.url.has_opaque_path());
  EXPECT_FALSE(m.url.is_special());
  EXPECT_EQ(m.url.path(), "Bob <b@x.com>");
  EXPECT_TRUE(m.url.path_segments().empty());
  EXPECT_EQ(m.url.query(), "subject=Hi");
  EXPECT_EQ(m.url.fragment(), std::nullopt);

  const ParsedUrl e = parse_url("http://h?#");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.url.href(), "http://h/?#");
  EXPECT_EQ(e.url.query(), "");  // present and empty
  EXPECT_EQ(e.url.fragment(), "");

  const ParsedUrl n = parse_url("foo://h");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.url.path(), "");
  EXPECT_TRUE(n.url.path_segments().empty());
}

TEST(Url, ResolveSplitsOffTheFragment) {
  const Url base = parse_url(kPage).url;
  const ResolvedLink a = resolve("../a.html#Part 2", base);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.target, "http://www.x.com/docs/a.html");
  EXPECT_EQ(a.fragment, "Part%202");
  const ResolvedLink b = resolve("b.html", base);
  EXPECT_EQ(b.target, "http://www.x.com/docs/guide/b.html");
  EXPECT_EQ(b.fragment, std::nullopt);
  const ResolvedLink c = resolve("b.html#", base);
  EXPECT_EQ(c.fragment, "");
  EXPECT_EQ(resolve("http://a b/", base).status, UrlStatus::kFailure);
  EXPECT_EQ(resolve("http://\xE9/", base).status, UrlStatus::kUnsupportedHost);
  EXPECT_TRUE(resolve("http://\xE9/", base).target.empty());
}

TEST(Url, AReusedUrlForgetsTheLastParse) {
  const Url base = parse_url("http://u:p@h:81/a?q#f").url;
  Url out;
  ASSERT_EQ(parse_url("foo:/x", nullptr, {}, out), UrlStatus::kOk);
  ASSERT_EQ(parse_url("http://a b", nullptr, {}, out), UrlStatus::kFailure);
  EXPECT_EQ(out.href(), "");
  ASSERT_EQ(parse_url("#g", &base, {}, out), UrlStatus::kOk);
  EXPECT_EQ(out.href(), "http://u:p@h:81/a?q#g");
  ASSERT_EQ(parse_url("mailto:x", &base, {}, out), UrlStatus::kOk);
  EXPECT_EQ(out.href(), "mailto:x");
  EXPECT_EQ(out.host_kind(), HostKind::kNone);
  EXPECT_EQ(out.port(), std::nullopt);
  EXPECT_EQ(out.query(), std::nullopt);
  EXPECT_EQ(out.fragment(), std::nullopt);
}

TEST(Url, AUrlCanBeResolvedAgainstItself) {
  Url url = parse_url("http://h/a/b/c.html").url;
  ASSERT_EQ(parse_url("../d.html", &url, {}, url), UrlStatus::kOk);
  EXPECT_EQ(url.href(), "http://h/a/d.html");
}

TEST(Url, AnEmptyUrlIsNoBase) {
  const Url empty;
  EXPECT_EQ(parse_url("x", &empty).status, UrlStatus::kFailure);
  EXPECT_EQ(parse_url("http://h/x", &empty).url.href(), "http://h/x");
}

}  // namespace
}  // namespace veska::naming
