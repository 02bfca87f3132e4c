// Benchmarks of the name mapping: one component to a DOS name, whole URLs
// to their component tables, short and about 100 characters long, and links
// resolved against their page's URL as a browser does.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "naming/dos_name.h"
#include "naming/map_url.h"
#include "naming/url.h"

namespace veska::naming {
namespace {

constexpr std::array<std::string_view, 6> kComponents = {
    "index.html", "www.example.com", "verylongfilename.jpeg",
    "..",         "logo.gif",        "Departments",
};

// Each call starts from the original text, as a fresh component would; the
// assign reuses the string's storage, so no allocation is timed.
void BM_DosName(benchmark::State& state) {
  std::string component;
  component.reserve(64);
  std::size_t i = 0;
  for (auto _ : state) {
    component.assign(kComponents[i]);
    dos_name(component, 3);
    benchmark::DoNotOptimize(component.data());
    i = i + 1 == kComponents.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DosName);

constexpr std::string_view kShortUrl = "intro.html";
constexpr std::string_view kShortAbsoluteUrl = "http://www.abc.com/";
// 100 characters: a scheme, a host, five directories and a file.
constexpr std::string_view kLongUrl =
    "http://www.univ-west.edu/departments/computer-science/courses/1995/"
    "lecture-notes/week-01/intro1.html";
static_assert(kLongUrl.size() == 100);
constexpr std::string_view kLongRelativeUrl =
    "../../archive/1995/October/photographs/summer-holiday/beach-at-sunset."
    "jpeg#the-picture-of-the-week";

// The table is reused from call to call, as the run and the converter do.
void map_url_loop(benchmark::State& state, std::string_view url) {
  MappedUrl mapped;
  for (auto _ : state) {
    map_url(url, 3, 1, mapped);
    benchmark::DoNotOptimize(mapped.last_component);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(url.size()) + " chars");
}

void BM_MapUrlShort(benchmark::State& state) { map_url_loop(state, kShortUrl); }
BENCHMARK(BM_MapUrlShort);

void BM_MapUrlShortAbsolute(benchmark::State& state) {
  map_url_loop(state, kShortAbsoluteUrl);
}
BENCHMARK(BM_MapUrlShortAbsolute);

void BM_MapUrlLong(benchmark::State& state) { map_url_loop(state, kLongUrl); }
BENCHMARK(BM_MapUrlLong);

void BM_MapUrlLongRelative(benchmark::State& state) {
  map_url_loop(state, kLongRelativeUrl);
}
BENCHMARK(BM_MapUrlLongRelative);

// Links resolved against a parsed page URL into one reused Url, as the
// converter resolves every link of a page: no allocation once it has grown.
constexpr std::string_view kPageUrl =
    "http://www.univ-west.edu/departments/computer-science/index.html";
// 60 characters: up two folders, four down, a fragment.
constexpr std::string_view kRelativeLink =
    "../../archive/1995/photographs/summer/beach.jpeg#the-picture";
static_assert(kRelativeLink.size() == 60);
constexpr std::string_view kAbsoluteLink =
    "HTTP://WWW.Other-Host.COM:80/Pub/Papers/../Reports/q3.html";

void resolve_loop(benchmark::State& state, std::string_view link) {
  const ParsedUrl base = parse_url(kPageUrl);
  Url url;
  for (auto _ : state) {
    const UrlStatus status = parse_url(link, &base.url, {}, url);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(url.href().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(link.size()) + " chars");
}

void BM_ParseUrlRelative(benchmark::State& state) {
  resolve_loop(state, kRelativeLink);
}
BENCHMARK(BM_ParseUrlRelative);

void BM_ParseUrlAbsolute(benchmark::State& state) {
  resolve_loop(state, kAbsoluteLink);
}
BENCHMARK(BM_ParseUrlAbsolute);

// The convenience form, which returns new strings each call.
void BM_ResolveRelative(benchmark::State& state) {
  const ParsedUrl base = parse_url(kPageUrl);
  for (auto _ : state) {
    ResolvedLink link = resolve(kRelativeLink, base.url);
    benchmark::DoNotOptimize(link.target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveRelative);

}  // namespace
}  // namespace veska::naming
