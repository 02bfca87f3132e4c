// Benchmarks of the HTML link finder over the converter's corpus of
// link-dense, typical and tagless pages, with the link list kept from one
// page to the next as the RESOLVE mode keeps it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/html_corpus.h"
#include "transfer/html_links.h"

namespace veska::transfer {
namespace {

constexpr std::size_t kCorpusBytes = 4 << 20;

void find_links(benchmark::State& state, bench::Density density) {
  const std::string corpus = bench::make_html_corpus(kCorpusBytes, density);
  std::vector<HtmlLink> links;
  for (auto _ : state) {
    find_html_links(corpus, links);
    benchmark::DoNotOptimize(links.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
  state.counters["links"] = static_cast<double>(links.size());
}

void BM_HtmlLinksDense(benchmark::State& state) {
  find_links(state, bench::Density::kDense);
}
BENCHMARK(BM_HtmlLinksDense)->Unit(benchmark::kMillisecond);

void BM_HtmlLinksTypical(benchmark::State& state) {
  find_links(state, bench::Density::kTypical);
}
BENCHMARK(BM_HtmlLinksTypical)->Unit(benchmark::kMillisecond);

void BM_HtmlLinksNoTags(benchmark::State& state) {
  find_links(state, bench::Density::kNoTags);
}
BENCHMARK(BM_HtmlLinksNoTags)->Unit(benchmark::kMillisecond);

// Values as the rewriter decodes them: the link values of the dense pages.
void BM_DecodeAttributeValues(benchmark::State& state) {
  const std::string corpus =
      bench::make_html_corpus(kCorpusBytes, bench::Density::kDense);
  const std::vector<HtmlLink> links = find_html_links(corpus);
  std::size_t bytes = 0;
  for (const HtmlLink& l : links) bytes += l.end - l.begin;
  for (auto _ : state) {
    for (const HtmlLink& l : links) {
      std::string v = decode_attribute_value(
          std::string_view(corpus).substr(l.begin, l.end - l.begin));
      benchmark::DoNotOptimize(v.data());
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DecodeAttributeValues)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::transfer
