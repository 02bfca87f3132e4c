// Benchmarks of RESOLVE mode: the page rewriter in memory over the corpus of
// the converter's benchmarks, and the plan of a large index.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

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
  std::string output;
  for (auto _ : state) {
    output = transfer::resolve_links(corpus, ctx, window);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
  state.counters["links"] =
      static_cast<double>(lookups) / static_cast<double>(state.iterations());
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
    benchmark::DoNotOptimize(plan.records().size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Plan100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska
