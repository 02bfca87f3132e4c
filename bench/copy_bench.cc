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

// Copies a source of state.range(0) random bytes again and again with
// `copy` (source, dest, size -> success). Each copy makes a new file, as a
// run into a fresh LOGDIR does (ext4 writes back a file truncated and
// rewritten at its close, which a run never asks for).
template <typename Copy>
void copy_repeatedly(benchmark::State& state, Copy copy) {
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
    if (!copy(source, dest, size)) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The sizes of the benchmark's images (2-200 KB), one chunk either side,
// and large files.
void copy_sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {std::int64_t{2} << 10, std::int64_t{4} << 10,
                            static_cast<std::int64_t>(copy_chunk_limit) + 1,
                            std::int64_t{200} << 10, std::int64_t{1} << 20,
                            std::int64_t{16} << 20, std::int64_t{200} << 20}) {
    b->Arg(size);
  }
  b->Unit(benchmark::kMicrosecond);
}

void BM_CopyFile(benchmark::State& state) {
  copy_repeatedly(state,
                  [](const std::string& source, const std::string& dest,
                     std::size_t) { return copy_file(source, dest).ok(); });
}
BENCHMARK(BM_CopyFile)->Apply(copy_sizes);

// The same through the read and write loop alone, as where the kernel
// cannot copy: the figure the in-kernel copy is weighed against.
void BM_CopyChunks(benchmark::State& state) {
  copy_repeatedly(state, [](const std::string& source, const std::string& dest,
                            std::size_t size) {
    platform::BinaryFile in;
    platform::BinaryFile out;
    return in.open_read(source) && out.create_new(dest) &&
           copy_chunks(in, out, size).ok() && out.close();
  });
}
BENCHMARK(BM_CopyChunks)->Apply(copy_sizes);

}  // namespace
}  // namespace veska::transfer
