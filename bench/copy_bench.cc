// Benchmark of the file copier from a page-cached source: one chunk, just
// over one chunk, and many chunks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench/html_corpus.h"
#include "bench/temp_folder.h"
#include "platform/fs.h"
#include "transfer/copy_file.h"

namespace veska::transfer {
namespace {

std::string random_bytes(std::size_t size) {
  bench::Sequence seq(2024);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(seq.next() >> 56);
  return data;
}

void BM_CopyFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  bench::TempFolder folder;
  if (!folder.ok() || !folder.write("source.gif", random_bytes(size))) {
    state.SkipWithError("cannot write the source file");
    return;
  }
  const std::string source = folder.file("source.gif");
  const std::string dest = folder.file("DEST.GIF");
  // Each copy makes a new file, as a run into a fresh LOGDIR does (ext4
  // writes back a file truncated and rewritten at its close, which a run
  // never asks for).
  for (auto _ : state) {
    ::unlink(dest.c_str());
    if (!copy_file(source, dest).ok()) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyFile)
    ->Arg(2 << 10)
    ->Arg(4 << 10)
    ->Arg(static_cast<std::int64_t>(copy_chunk_limit) + 1)
    ->Arg(200 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(200 << 20)
    ->Unit(benchmark::kMicrosecond);

// The same through the read and write loop alone, as where the kernel
// cannot copy: the figure the in-kernel copy is weighed against.
void BM_CopyChunks(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  bench::TempFolder folder;
  if (!folder.ok() || !folder.write("source.gif", random_bytes(size))) {
    state.SkipWithError("cannot write the source file");
    return;
  }
  const std::string source = folder.file("source.gif");
  const std::string dest = folder.file("DEST.GIF");
  for (auto _ : state) {
    ::unlink(dest.c_str());
    platform::BinaryFile in;
    platform::BinaryFile out;
    if (!in.open_read(source) || !out.create_new(dest) ||
        !copy_chunks(in, out, size).ok() || !out.close()) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyChunks)
    ->Arg(2 << 10)
    ->Arg(4 << 10)
    ->Arg(static_cast<std::int64_t>(copy_chunk_limit) + 1)
    ->Arg(200 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(200 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veska::transfer
