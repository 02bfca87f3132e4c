// Benchmarks of RESOLVE mode: the page rewriter in memory over the corpus of
// the converter's benchmarks, and the plan of a large index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/html_corpus.h"
#include "naming/url.h"
#include "run/plan.h"
#include "run/settings.h"
#include "transfer/resolve_page.h"

namespace veska {
namespace {

constexpr std::size_t kCorpusBytes = 4 << 20;

// Every link of the corpus resolves against this page; about every other
// one is found among the "cached" objects.
void resolve_in_memory(benchmark::State& state, bench::Density density,
                       std::size_t window = std::string_view::npos) {
  const std::string corpus = bench::make_html_corpus(kCorpusBytes, density);
  const naming::ParsedUrl page =
      naming::parse_url("http://www.example.com/docs/a/page.html");
  const std::string found = "EXAMPLE/DOCS/B/PAGE.HTM";
  transfer::ResolveContext ctx;
  ctx.page_url = &page.url;
  ctx.page_local = "EXAMPLE/DOCS/A/PAGE.HTM";
  std::size_t lookups = 0;
  ctx.find = [&](std::string_view url) -> const std::string* {
    ++lookups;
    return url.size() % 2 == 0 ? &found : nullptr;
  };
  // As a worker converts its pages: one set of buffers for them all.
  transfer::ResolveScratch scratch;
  ctx.scratch = &scratch;
  std::string output;
  const std::size_t allocations_before = bench::allocations();
  for (auto _ : state) {
    output = transfer::resolve_links(corpus, ctx, window);
    benchmark::DoNotOptimize(output.data());
  }
  const auto allocated =
      static_cast<double>(bench::allocations() - allocations_before);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
  state.counters["links"] =
      static_cast<double>(lookups) / static_cast<double>(state.iterations());
  state.counters["allocs_per_link"] = allocated / static_cast<double>(lookups);
}

void BM_ResolveLinksDense(benchmark::State& state) {
  resolve_in_memory(state, bench::Density::kDense);
}
BENCHMARK(BM_ResolveLinksDense)->Unit(benchmark::kMillisecond);

void BM_ResolveLinksTypical(benchmark::State& state) {
  resolve_in_memory(state, bench::Density::kTypical);
}
BENCHMARK(BM_ResolveLinksTypical)->Unit(benchmark::kMillisecond);

// The same page read as a file larger than a window is: 1 MiB windows, the
// page scanned once more ahead for a BASE it does not hold.
void BM_ResolveLinksWindowed(benchmark::State& state) {
  resolve_in_memory(state, bench::Density::kTypical, std::size_t{1} << 20);
}
BENCHMARK(BM_ResolveLinksWindowed)->Unit(benchmark::kMillisecond);

// The records of an index as scripts/gen_cache.py writes them: a dozen
// hosts, folders a few levels deep, names of words and serial numbers, an
// absolute cached path, about a third pages.
std::vector<index::CacheRecord> generated_records(std::size_t count) {
  static constexpr std::array<std::string_view, 12> kHosts = {
      "www.example.com",           "home.netscape-fans.org",
      "www.univ-west.edu",         "news.daily-planet.org",
      "www.acme-widgets.com",      "www.gallery-of-art.co.uk",
      "ftp.archive.net",           "www.weather-now.com",
      "users.isp-online.net:8080", "www.music-library.de",
      "research.lab42.gov",        "www.tiny-site.fi"};
  static constexpr std::array<std::string_view, 12> kWords = {
      "about",   "archive",     "departments",   "docs",
      "gallery", "images",      "lecture-notes", "news",
      "people",  "photographs", "research",      "summer"};
  static constexpr std::array<std::string_view, 5> kExtensions = {
      ".html", ".gif", ".jpg", ".html", ".htm"};
  bench::Sequence random(1995);
  // Each host's folders, as gen_cache.py makes them: about twenty records
  // a folder whatever the count.
  std::vector<std::vector<std::string>> folders(kHosts.size());
  for (std::vector<std::string>& host : folders) {
    for (std::size_t f = 0; f < std::max<std::size_t>(4, count / 240); ++f) {
      std::string folder;
      for (std::size_t depth = 1 + random.below(3); depth > 0; --depth) {
        folder += random.pick(kWords);
        if (random.below(3) == 0) folder += std::to_string(random.below(99));
        folder += '/';
      }
      host.push_back(std::move(folder));
    }
  }
  std::vector<index::CacheRecord> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    index::CacheRecord& record = records[i];
    record.complete = true;
    record.number = static_cast<long>(i + 2);
    record.visited = std::to_string(2048 + random.below(200000));
    record.cached_path = "/home/user/bench-data/cache-1000000/" +
                         std::to_string(10 + i % 32) + "/M" +
                         std::to_string(1000000 + i);
    std::string& url = record.url;
    url = "http://";
    const std::size_t host = random.below(kHosts.size());
    url += kHosts[host];
    url += '/';
    url += folders[host][random.below(folders[host].size())];
    url += random.pick(kWords);
    url += std::to_string(i);
    const std::string_view extension = random.pick(kExtensions);
    url += extension;
    record.content_type = extension.starts_with(".h") ? "text/html"
                          : extension == ".gif"       ? "image/gif"
                                                      : "image/jpeg";
  }
  return records;
}

// Planning `range(0)` generated records, as a RESOLVE run does before it
// writes anything; the heap the plan holds, per record, beyond its URLs.
void BM_Plan(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const unsigned workers = static_cast<unsigned>(state.range(1));
  const std::vector<index::CacheRecord> records = generated_records(count);
  std::size_t url_bytes = 0;
  for (const index::CacheRecord& r : records) url_bytes += r.url.size();
  run::Settings settings;
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The heap before the records given to the plan: they are freed before
    // the plan's own heap is taken.
    const std::size_t heap_before = bench::heap_bytes();
    std::vector<index::CacheRecord> copies = records;
    state.ResumeTiming();
    {
      run::Plan plan(settings, {}, workers);
      for (index::CacheRecord& record : copies) plan.add(std::move(record));
      plan.finish();
      benchmark::DoNotOptimize(plan.size());
      state.PauseTiming();
      copies.clear();
      copies.shrink_to_fit();
      held = static_cast<double>(bench::heap_bytes()) -
             static_cast<double>(heap_before);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(count));
  state.counters["bytes_per_record"] =
      (held - static_cast<double>(url_bytes)) / static_cast<double>(count);
  state.counters["url_bytes_per_record"] =
      static_cast<double>(url_bytes) / static_cast<double>(count);
}
BENCHMARK(BM_Plan)
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Look-ups in a plan of 1,000,000 records: every other URL planned, the
// others never cached, in an order that defeats the caches.
void BM_PlanFind(benchmark::State& state) {
  std::vector<index::CacheRecord> records = generated_records(1000000);
  std::vector<std::string> urls;
  urls.reserve(records.size());
  for (const index::CacheRecord& r : records) urls.push_back(r.url);
  run::Settings settings;
  run::Plan plan(settings, {}, 8);
  for (std::size_t i = 0; i < records.size(); i += 2) {
    plan.add(std::move(records[i]));
  }
  plan.finish();
  bench::Sequence random(7);
  std::string local;
  std::size_t found = 0, asked = 0;
  const std::size_t allocations_before = bench::allocations();
  for (auto _ : state) {
    found += plan.find(urls[random.below(urls.size())], local) ? 1u : 0u;
    ++asked;
  }
  state.counters["found"] =
      static_cast<double>(found) / static_cast<double>(asked);
  state.counters["allocs_per_find"] =
      static_cast<double>(bench::allocations() - allocations_before) /
      static_cast<double>(asked);
}
BENCHMARK(BM_PlanFind);

// A plan of 100,000 records over 12 hosts and a few hundred folders, as
// scripts/gen_cache.py makes them; the peak memory of the run is what the
// whole-run benchmark measures.
void BM_Plan100k(benchmark::State& state) {
  run::Settings settings;
  for (auto _ : state) {
    run::Plan plan(settings);
    for (int i = 0; i < 100000; ++i) {
      index::CacheRecord record;
      record.complete = true;
      record.cached_path =
          "/cache/" + std::to_string(i % 256) + "/M" + std::to_string(i);
      record.url = "http://host" + std::to_string(i % 12) + ".example.com/d" +
                   std::to_string(i % 97) + "/sub" + std::to_string(i % 7) +
                   "/object-number-" + std::to_string(i) +
                   (i % 3 == 0 ? ".html" : ".gif");
      plan.add(std::move(record));
    }
    plan.finish();
    benchmark::DoNotOptimize(plan.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Plan100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska
