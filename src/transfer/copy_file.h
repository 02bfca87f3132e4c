// Byte-for-byte copy of a cached file that is not a page.
#ifndef VESKA_TRANSFER_COPY_FILE_H_
#define VESKA_TRANSFER_COPY_FILE_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/status.h"

namespace veska::transfer {

// The largest number of bytes one read and one write move.
inline constexpr std::size_t copy_chunk_limit = 65280;

// Copies `source` to `dest`, in the kernel where the system can and through
// copy_chunks where it cannot (another file system). The source is checked
// first, and `dest` is
// replaced only by a complete copy (a new one gets its name only then), so
// a copy that fails leaves `dest` as it was. Returns done; no_source when the
// source cannot be opened (nothing is created); or fatal kOpenFile (dest cannot
// be created), kRead (a read failed, or the source is a folder), kWrite (a
// write stored fewer bytes than were read, or the file could not be put in
// place) or kMemory (no buffer, or any allocation failed). `replaced`, when
// given, tells whether an existing file was renamed over, so that its folder
// must be synced.
[[nodiscard]] Status copy_file(const std::string& source,
                               const std::string& dest,
                               bool* replaced = nullptr);

// The same from an open source of `total` bytes whose first bytes, `head`,
// were read already.
[[nodiscard]] Status copy_open_file(platform::BinaryFile& in,
                                    std::uint64_t total, std::string_view head,
                                    const std::string& dest, bool* replaced);

// The status of a destination that could not be put in place. A folder at
// its name is found only then (a new file is begun without a look): it is
// the error of a destination that cannot be opened, as it always was.
inline Status commit_failure(int error_number) {
  return Status::fatal(
      error_number == EISDIR ? FatalCode::kOpenFile : FatalCode::kWrite,
      error_number);
}

// Asks for `size` bytes, halving on failure: the largest block memory can
// still give, never a chunk of zero.
inline std::unique_ptr<unsigned char[]> allocate_chunk(std::size_t& size) {
  if (size == 0) size = 1;
  while (true) {
    std::unique_ptr<unsigned char[]> block(
        new (std::nothrow) unsigned char[size]);
    if (block || size == 1) return block;
    size /= 2;
  }
}

// The copy loop over `total` bytes between two open files: whole chunks of
// up to copy_chunk_limit bytes, one read and one write each, the end tested
// before every read. A template over the file types so that tests can
// count the calls; copy_file uses platform::BinaryFile.
template <typename Reader, typename Writer>
[[nodiscard]] Status copy_chunks(Reader& in, Writer& out, std::uint64_t total) {
  std::size_t chunk = total < copy_chunk_limit ? static_cast<std::size_t>(total)
                                               : copy_chunk_limit;
  std::unique_ptr<unsigned char[]> buffer = allocate_chunk(chunk);
  if (!buffer) return Status::fatal(FatalCode::kMemory, ENOMEM);
  std::uint64_t position = 0;
  while (position < total) {
    std::int64_t got = in.read(buffer.get(), chunk);
    if (got < 0) return Status::fatal(FatalCode::kRead, errno);
    if (got == 0) break;  // the file shrank while it was copied
    if (!out.write_all(buffer.get(), static_cast<std::size_t>(got))) {
      return Status::fatal(FatalCode::kWrite, errno);
    }
    position += static_cast<std::uint64_t>(got);
  }
  return Status::done();
}

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_COPY_FILE_H_
