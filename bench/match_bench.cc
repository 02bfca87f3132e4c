// Benchmark of the tag and attribute matcher, one character per call, over
// link-dense HTML: the cost the converter would pay if it fed every byte.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/html_corpus.h"
#include "transfer/match.h"

namespace veska::transfer {
namespace {

constexpr std::size_t kCorpusBytes = 1 << 20;

void match_loop(benchmark::State& state,
                std::span<const std::string_view> patterns) {
  const std::string corpus =
      bench::make_html_corpus(kCorpusBytes, bench::Density::kDense);
  Matcher matcher;
  int found = 0;
  for (auto _ : state) {
    for (char ch : corpus) {
      found += matcher.match_pattern(static_cast<unsigned char>(ch),
                                     patterns) != no_match;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
}

void BM_MatchPatternTags(benchmark::State& state) {
  match_loop(state, tag_patterns);
}
BENCHMARK(BM_MatchPatternTags)->Unit(benchmark::kMillisecond);

void BM_MatchPatternAttributes(benchmark::State& state) {
  match_loop(state, attribute_patterns);
}
BENCHMARK(BM_MatchPatternAttributes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::transfer
