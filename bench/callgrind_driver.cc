// A fixed workload for valgrind's callgrind: each mode calls one hot function
// a given number of times, so its instruction count per call, per character
// or per megabyte repeats exactly from run to run and machine to machine.
// Usage: veska_callgrind_driver MODE COUNT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/html_corpus.h"
#include "naming/dos_name.h"
#include "naming/map_url.h"
#include "naming/url.h"
#include "platform/dos_text.h"
#include "transfer/convert_page.h"
#include "transfer/match.h"
#include "transfer/resolve_page.h"

namespace veska::bench {
namespace {

// The same inputs as the micro-benchmarks.
constexpr std::size_t kCorpusBytes = 4 << 20;
constexpr std::string_view kShortUrl = "intro.html";
constexpr std::string_view kLongUrl =
    "http://www.univ-west.edu/departments/computer-science/courses/1995/"
    "lecture-notes/week-01/intro1.html";

int convert(const std::string& corpus, long count) {
  transfer::PageContext ctx;
  ctx.file_url_prefix = "file:///home/user/www";
  ctx.page_host = "EXAMPLE";
  std::string output;
  output.reserve(corpus.size() * 2);
  for (long i = 0; i < count; ++i) {
    output.clear();
    platform::TextReader in(corpus);
    platform::TextWriter out(&output);
    if (!transfer::convert_stream(in, out, ctx).ok() || !out.close()) {
      return 1;
    }
  }
  return 0;
}

// Not inlined, so that callgrind can count the feeding loop on its own.
[[gnu::noinline]] int feed_matcher(const std::string& corpus, long count) {
  transfer::Matcher matcher;
  int found = 0;
  for (long i = 0; i < count; ++i) {
    for (char ch : corpus) {
      found +=
          matcher.match_pattern(static_cast<unsigned char>(ch),
                                transfer::tag_patterns) != transfer::no_match;
    }
  }
  return found;
}

int map(std::string_view url, long count) {
  naming::MappedUrl mapped;
  int sum = 0;
  for (long i = 0; i < count; ++i) {
    naming::map_url(url, 3, 1, mapped);
    sum += mapped.last_component;
  }
  return sum;
}

// A 60-character relative link against its page, into one reused Url.
int resolve_relative(long count) {
  const naming::ParsedUrl base = naming::parse_url(
      "http://www.univ-west.edu/departments/computer-science/index.html");
  naming::Url url;
  int sum = 0;
  for (long i = 0; i < count; ++i) {
    sum += naming::parse_url(
               "../../archive/1995/photographs/summer/beach.jpeg#the-picture",
               &base.url, {}, url) == naming::UrlStatus::kOk;
  }
  return sum;
}

// The RESOLVE rewriter over the corpus, as BM_ResolveLinks runs it: about
// every other link found among the "cached" objects. Prints the links.
int resolve_links(const std::string& corpus, long count) {
  const naming::ParsedUrl page =
      naming::parse_url("http://www.example.com/docs/a/page.html");
  const std::string found = "EXAMPLE/DOCS/B/PAGE.HTM";
  transfer::ResolveContext ctx;
  ctx.page_url = &page.url;
  ctx.page_local = "EXAMPLE/DOCS/A/PAGE.HTM";
  long lookups = 0;
  ctx.find = [&](std::string_view url) -> const std::string* {
    ++lookups;
    return url.size() % 2 == 0 ? &found : nullptr;
  };
  std::size_t size = 0;
  for (long i = 0; i < count; ++i) {
    size += transfer::resolve_links(corpus, ctx).size();
  }
  std::printf("%ld links\n", lookups);
  return size > 0 ? 0 : 1;
}

int dos(long count) {
  std::string component;
  component.reserve(64);
  int sum = 0;
  for (long i = 0; i < count; ++i) {
    component.assign("verylongfilename.jpeg");
    naming::dos_name(component, 3);
    sum += static_cast<int>(component.size());
  }
  return sum;
}

int run(std::string_view mode, long count) {
  if (mode == "convert-dense") {
    return convert(make_html_corpus(kCorpusBytes, Density::kDense), count);
  }
  if (mode == "convert-typical") {
    return convert(make_html_corpus(kCorpusBytes, Density::kTypical), count);
  }
  if (mode == "convert-notags") {
    return convert(make_html_corpus(kCorpusBytes, Density::kNoTags), count);
  }
  if (mode == "match") {
    std::printf("%d\n", feed_matcher(make_html_corpus(1 << 20, Density::kDense),
                                     count));
    return 0;
  }
  // The sums only keep the calls from being optimised away.
  if (mode == "map-short") return map(kShortUrl, count) >= 0 ? 0 : 1;
  if (mode == "map-long") return map(kLongUrl, count) >= 0 ? 0 : 1;
  if (mode == "dos-name") return dos(count) > 0 ? 0 : 1;
  if (mode == "url-relative") return resolve_relative(count) >= 0 ? 0 : 1;
  if (mode == "resolve-typical") {
    return resolve_links(make_html_corpus(kCorpusBytes, Density::kTypical),
                         count);
  }
  if (mode == "resolve-dense") {
    return resolve_links(make_html_corpus(kCorpusBytes, Density::kDense),
                         count);
  }
  std::fprintf(stderr, "unknown mode %.*s\n", static_cast<int>(mode.size()),
               mode.data());
  return 2;
}

}  // namespace
}  // namespace veska::bench

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veska_callgrind_driver MODE COUNT\n");
    return 2;
  }
  return veska::bench::run(argv[1], std::strtol(argv[2], nullptr, 10));
}
