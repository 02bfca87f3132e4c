// Benchmarks of the page converter: in memory over link-dense, typical and
// tagless HTML, and from a page-cached file to a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/html_corpus.h"
#include "bench/temp_folder.h"
#include "platform/dos_text.h"
#include "transfer/convert_page.h"

namespace veska::transfer {
namespace {

constexpr std::size_t kCorpusBytes = 4 << 20;
constexpr std::string_view kPrefix = "file:///home/user/www";

PageContext bench_context() {
  PageContext ctx;
  ctx.file_url_prefix = kPrefix;
  ctx.page_host = "EXAMPLE";
  return ctx;
}

// The output string keeps its storage from one iteration to the next, so
// the loop times the conversion and the copy into memory, not allocation.
void convert_in_memory(benchmark::State& state, bench::Density density) {
  const std::string corpus = bench::make_html_corpus(kCorpusBytes, density);
  const PageContext ctx = bench_context();
  std::string output;
  output.reserve(corpus.size() * 2);
  for (auto _ : state) {
    output.clear();
    platform::TextReader in(corpus);
    platform::TextWriter out(&output);
    Status status = convert_stream(in, out, ctx);
    if (!out.close() || !status.ok()) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
  state.counters["out/in"] =
      static_cast<double>(output.size()) / static_cast<double>(corpus.size());
}

void BM_ConvertStreamDense(benchmark::State& state) {
  convert_in_memory(state, bench::Density::kDense);
}
BENCHMARK(BM_ConvertStreamDense)->Unit(benchmark::kMillisecond);

void BM_ConvertStreamTypical(benchmark::State& state) {
  convert_in_memory(state, bench::Density::kTypical);
}
BENCHMARK(BM_ConvertStreamTypical)->Unit(benchmark::kMillisecond);

void BM_ConvertStreamNoTags(benchmark::State& state) {
  convert_in_memory(state, bench::Density::kNoTags);
}
BENCHMARK(BM_ConvertStreamNoTags)->Unit(benchmark::kMillisecond);

// The whole call as a run makes it: open, convert, close, with the source in
// the page cache.
void BM_ConvertPageFile(benchmark::State& state) {
  bench::TempFolder folder;
  const std::string corpus =
      bench::make_html_corpus(kCorpusBytes, bench::Density::kDense);
  if (!folder.ok() || !folder.write("page.html", corpus)) {
    state.SkipWithError("cannot write the source page");
    return;
  }
  const std::string source = folder.file("page.html");
  const std::string dest = folder.file("PAGE.HTM");
  const PageContext ctx = bench_context();
  for (auto _ : state) {
    ::unlink(dest.c_str());  // a new file each time, as in a fresh LOGDIR
    if (!convert_page(source, dest, ctx).ok()) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(corpus.size()));
}
BENCHMARK(BM_ConvertPageFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::transfer
