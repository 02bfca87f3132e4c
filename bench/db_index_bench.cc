// Benchmark of reading the cache index of the browser's versions 2 to 4: a
// DB 1.85 hash file of N records, made in memory by our own builder, read
// into records and sorted by last access.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/html_corpus.h"
#include "index/cache_db.h"
#include "tests/db_hash_builder.h"

namespace veska::index {
namespace {

using testing_support::DbBytes;
using testing_support::DbHashBuilder;
using testing_support::DbObject;

// Records of 150 to 300 bytes as a real index holds them: URLs over a dozen
// hosts, a tenth https with certificate bytes, a few POST keys, times with
// ties; spread over the buckets the way a hash spreads them.
DbBytes make_index(std::size_t records, std::uint32_t page_size) {
  bench::Sequence seq(1996);
  // About 230 bytes a record, pages about half full.
  std::uint32_t buckets = 1;
  while (buckets * (page_size / 2) < records * 230) buckets *= 2;
  DbHashBuilder builder(page_size, true, buckets);
  builder.add(0, testing_support::db_bytes("INT_DiskCacheSize"),
              DbBytes{0, 0, 0xA0, 0});
  for (std::size_t i = 0; i < records; ++i) {
    const bool https = seq.below(10) == 0;
    std::string url = std::string(https ? "https" : "http") + "://www.host" +
                      std::to_string(seq.below(12)) + ".example.com/dir" +
                      std::to_string(seq.below(40)) + "/page" +
                      std::to_string(i) + ".html";
    DbObject object;
    object.version = 3 + static_cast<int>(seq.below(3));
    object.last_accessed =
        845216437u + static_cast<std::uint32_t>(seq.below(records));
    object.file_name = std::to_string(i % 32) + "/cache" + std::to_string(i);
    object.content_type = i % 3 == 0 ? "text/html" : "image/gif";
    if (https) {
      object.certificate.assign(300 + seq.below(600), '\x30');
      object.security_info = object.certificate;
    }
    const std::string md5 = seq.below(50) == 0 ? "0123456789abcdef" : "";
    builder.add(static_cast<std::uint32_t>((i * 2654435761u) % buckets),
                testing_support::db_object_key(url, md5),
                testing_support::db_object_value(object));
  }
  return builder.build();
}

void BM_ReadCacheDb(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const auto page_size = static_cast<std::uint32_t>(state.range(1));
  const DbBytes file = make_index(records, page_size);
  for (auto _ : state) {
    CacheDb db = read_cache_db(file);
    if (db.records.size() != records) {
      state.SkipWithError("records lost");
      break;
    }
    benchmark::DoNotOptimize(db.records.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(records));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadCacheDb)
    ->Args({100000, 4096})
    ->Args({100000, 16384})
    ->Args({1000, 4096})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::index
