// The file copier: whole chunks of up to 65,280 bytes, one read and one write
// each.
#include "transfer/copy_file.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/fs.h"

namespace veska::transfer {
namespace {

// Asks for `size` bytes, halving on failure: the largest block memory can
// still give, never a chunk of zero.
std::unique_ptr<unsigned char[]> allocate_chunk(std::size_t& size) {
  if (size == 0) size = 1;
  while (true) {
    std::unique_ptr<unsigned char[]> block(
        new (std::nothrow) unsigned char[size]);
    if (block || size == 1) return block;
    size /= 2;
  }
}

}  // namespace

Status copy_file(const std::string& source, const std::string& dest,
                 CopyCounts* counts) {
  CopyCounts local;
  CopyCounts& count = counts != nullptr ? *counts : local;
  platform::BinaryFile in;
  if (!in.open_read(source)) return Status::no_input();
  platform::BinaryFile out;
  if (!out.open_write(dest)) return Status::fatal(3, errno);

  bool is_folder = false;  // a folder opens for reading, but reads fail
  std::int64_t length = in.length(&is_folder);
  if (length < 0) return Status::fatal(4, errno);
  if (is_folder) return Status::fatal(4, EISDIR);
  auto total = static_cast<std::uint64_t>(length);
  std::size_t chunk = total < copy_chunk_limit ? static_cast<std::size_t>(total)
                                               : copy_chunk_limit;
  std::unique_ptr<unsigned char[]> buffer = allocate_chunk(chunk);
  if (!buffer) return Status::fatal(6, ENOMEM);
  count.chunk_size = chunk;

  std::uint64_t position = 0;
  while (position < total) {
    std::int64_t got = in.read(buffer.get(), chunk);
    ++count.reads;
    if (got < 0) return Status::fatal(4, errno);
    if (got == 0) break;  // the file shrank while it was copied
    if (!out.write_all(buffer.get(), static_cast<std::size_t>(got))) {
      return Status::fatal(5, errno);
    }
    ++count.writes;
    position += static_cast<std::uint64_t>(got);
  }
  in.close();
  if (!out.close()) return Status::fatal(5, errno);
  return Status::done();
}

}  // namespace veska::transfer
