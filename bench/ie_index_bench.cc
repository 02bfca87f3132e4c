// Benchmark of reading the cache index of Internet Explorer 4 to 9: an
// index.dat of N records, made in memory by our own writer, read into
// records and sorted by last access. The bitmap covers 126,336 blocks, so
// 100,000 records fit only as one-block records (short URLs, no file name
// or headers): the format's ceiling. The common size is the second case:
// records of three blocks with a file name and a response of 300 bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/html_corpus.h"
#include "index/ie_cache.h"
#include "tests/ie_cache_builder.h"

namespace veska::index {
namespace {

using testing_support::ie_filetime;
using testing_support::IeBytes;
using testing_support::IeCacheBuilder;
using testing_support::IeUrl;

// Access times over a month with ties, folders spread as the browser
// spreads them.
IeBytes make_index(std::size_t records, bool full) {
  bench::Sequence seq(1998);
  IeCacheBuilder builder;
  for (const char* f : {"0A1B2C3D", "ZZ9PLURA", "Q1W2E3R4", "MNBVCXZ0"}) {
    builder.add_folder(f);
  }
  for (std::size_t i = 0; i < records; ++i) {
    IeUrl u;
    u.accessed = ie_filetime(883612800 +
                             static_cast<std::int64_t>(seq.below(30 * 86400)));
    u.modified = u.accessed - 864000000000;
    u.folder_index = static_cast<std::uint8_t>(seq.below(4));
    if (full) {
      u.url = "http://www.host" + std::to_string(seq.below(12)) +
              ".example.com/dir" + std::to_string(seq.below(40)) + "/page" +
              std::to_string(i) + ".html";
      u.file_name = "page" + std::to_string(i) + "[1].htm";
      u.headers =
          "HTTP/1.1 200 OK\r\nDate: Thu, 01 Jan 1998 00:00:00 GMT\r\n"
          "Server: Apache/1.2.4\r\nContent-Type: text/html\r\n"
          "Content-Length: " +
          std::to_string(seq.below(50000)) +
          "\r\nLast-Modified: Wed, 31 Dec 1997 00:00:00 GMT\r\n"
          "ETag: \"2f8c1-3a0-34a9f2c1\"\r\nAccept-Ranges: bytes\r\n"
          "Connection: close\r\n\r\n~U:anna\r\n";
      u.headers.push_back('\0');
    } else {
      u.url = "http://w" + std::to_string(seq.below(10)) + ".ex.com/p" +
              std::to_string(i);
    }
    builder.add_url(u);
  }
  return builder.build();
}

void BM_ReadIeCache(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const IeBytes file = make_index(records, state.range(1) != 0);
  for (auto _ : state) {
    IeCache cache = read_ie_cache(file);
    if (cache.records.size() != records || !cache.problems.empty()) {
      state.SkipWithError("records lost");
      break;
    }
    benchmark::DoNotOptimize(cache.records.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(records));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadIeCache)
    ->Args({100000, 0})
    ->Args({30000, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::index
