// Benchmarks of the archive writer: the digests over 1 MiB held in memory
// (SHA by the processor's instructions where it has them and by plain C++),
// and whole records written from a page-cached payload into a WARC, a WACZ
// and both (MB/s of payload).
#include <benchmark/benchmark.h>

#include <string>

#include "archive/archive_writer.h"
#include "archive/digest.h"
#include "bench/html_corpus.h"
#include "bench/temp_folder.h"
#include "platform/fs.h"

namespace veska::archive {
namespace {

std::string random_bytes(std::size_t size) {
  bench::Sequence seq(1995);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(seq.next() >> 56);
  return data;
}

template <typename Hash>
void hash_repeatedly(benchmark::State& state, Hash hash) {
  const std::string data = random_bytes(1 << 20);
  for (auto _ : state) hash(data);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size()));
}

// range(0): 0 the fastest code here, 1 the plain C++ one.
DigestEngine engine_of(const benchmark::State& state) {
  return state.range(0) == 0 ? DigestEngine::kFastest : DigestEngine::kPortable;
}

void BM_Sha1(benchmark::State& state) {
  hash_repeatedly(state, [&state](const std::string& data) {
    Sha1 h(engine_of(state));
    h.update(data);
    benchmark::DoNotOptimize(h.finish());
  });
}
BENCHMARK(BM_Sha1)->Arg(0)->Arg(1);

void BM_Sha256(benchmark::State& state) {
  hash_repeatedly(state, [&state](const std::string& data) {
    Sha256 h(engine_of(state));
    h.update(data);
    benchmark::DoNotOptimize(h.finish());
  });
}
BENCHMARK(BM_Sha256)->Arg(0)->Arg(1);

void BM_Crc32(benchmark::State& state) {
  hash_repeatedly(state, [&state](const std::string& data) {
    Crc32 c(engine_of(state));
    c.update(data.data(), data.size());
    benchmark::DoNotOptimize(c.value());
  });
}
BENCHMARK(BM_Crc32)->Arg(0)->Arg(1);

// Writes an archive of 64 records of state.range(0) bytes each per
// iteration; range(1) says which files: 1 WARC, 2 WACZ, 3 both.
void BM_ArchiveWrite(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  bench::TempFolder folder;
  if (!folder.ok() || !folder.write("M0001.HTM", random_bytes(size))) {
    state.SkipWithError("cannot write the payload");
    return;
  }
  const std::string warc = state.range(1) & 1 ? folder.file("a.warc") : "";
  const std::string wacz = state.range(1) & 2 ? folder.file("a.wacz") : "";
  constexpr int kRecords = 64;
  for (auto _ : state) {
    ArchiveWriter writer;
    platform::BinaryFile payload;
    bool ok = writer.open(warc, wacz, {"veska bench", "fat", "text", 0}).ok() &&
              payload.open_read(folder.file("M0001.HTM"));
    for (int i = 0; ok && i < kRecords; ++i) {
      const std::string url = "http://example.com/" + std::to_string(i);
      ArchiveRecord record{
          url, static_cast<std::uint64_t>(i), 820454400, "text/html", {}, true};
      ok = writer.add(record, payload, size).ok();
    }
    if (!ok || !writer.commit().ok()) {
      state.SkipWithError("archive write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecords *
                          static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ArchiveWrite)
    ->ArgsProduct({{16 << 10, 4 << 20}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veska::archive
