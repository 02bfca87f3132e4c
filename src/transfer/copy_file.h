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
#include "platform/signals.h"
#include "platform/status.h"

namespace veska::transfer {

// The largest number of bytes one read and one write move.
inline constexpr std::size_t copy_chunk_limit = 65280;

// What a file holds within its first bytes decides whether it is a page:
// the amount that one copy chunk holds.
inline constexpr std::size_t kSniffLength = copy_chunk_limit;

// A NUL byte among the first kSniffLength bytes of a file: no HTML page,
// whatever its name says, so it is copied byte for byte.
inline bool holds_no_page(std::string_view head) {
  return head.substr(0, kSniffLength).find('\0') != std::string_view::npos;
}

// Hears the identity of each source as it is opened: a source that is a
// file the run writes later (its report, its hostlist) ends the run before
// anything is written.
class SourceGuard {
 public:
  virtual ~SourceGuard() = default;
  // The name of the run's output that is the file `id`; empty for none.
  virtual std::string_view output_named(const platform::FileId& id) const = 0;
};

// How a transfer puts its new file in place, and what it tells of it.
struct Output {
  const SourceGuard* guard = nullptr;
  // The file is written and closed but not put in place: `pending` holds
  // it, and its owner commits it (so that a runner with workers commits
  // records in record order) or drops it, which removes it.
  bool defer = false;
  // Written under a temporary name even where nothing stands at the target
  // yet: an earlier record still in flight may put a file there first.
  bool beside = false;
  // Deferred, but the file is put in place at once, what stood at the
  // target kept aside (ReplacementFile::place_keeping_old): its owner drops
  // the kept version once the record stands, and takes the placement back
  // if the run ends before its record.
  bool place_when_new = false;
  // The first count of the temporary name (ReplacementFile::open): records
  // of one file in flight at once each start at their own.
  unsigned long first_temporary = 0;

  // The file at the target that this run put where nothing stood, when
  // `has_own` (ReplacementFile::replace_own): removed, not renamed over.
  bool has_own = false;
  platform::FileId own;

  // The commit renamed over an existing file (ReplacementFile::renamed),
  // so that its folder must be synced: told once the file is in place, by
  // the transfer or, when deferred, by the owner that commits it.
  bool replaced = false;
  // Told likewise: the file took a free name or the own file's
  // (ReplacementFile::placed_new), and `id` is the file.
  bool placed_new = false;
  platform::FileId id;
  // A source that opened but is no regular file (a FIFO, a folder): what
  // it is. kRegular otherwise.
  platform::FileKind source_kind = platform::FileKind::kRegular;
  // A source that is the run's output of this name (the guard's answer).
  std::string_view clash;
  platform::ReplacementFile pending;
};

// Opens `source` without blocking and checks that it is a regular file:
// done, no_source (it cannot be opened, or it is no regular file, whose
// kind `output` then gets), fatal kOpenFile with no errno when the guard
// names it (`output->clash`), or fatal kRead.
[[nodiscard]] Status open_input(const std::string& source,
                                platform::BinaryFile& in,
                                platform::FileInfo& info, Output* output);

// Opens `dest` for a new version as `output` asks (written in place when
// nothing stands there, unless `beside`): the file to write, which is
// `output->pending` when deferred and `local` otherwise; null with errno
// set when it cannot be begun.
platform::ReplacementFile* open_output(const std::string& dest,
                                       platform::ReplacementFile& local,
                                       Output* output);

// Puts a written `out` in place, or leaves it closed in `output->pending`
// when deferred: done, or fatal (commit_failure).
[[nodiscard]] Status place_output(platform::ReplacementFile& out,
                                  Output* output);

// Copies `source` to `dest`, in the kernel where the system can and through
// copy_chunks where it cannot (another file system). The source is checked
// first, and `dest` is
// replaced only by a complete copy (a new one gets its name only then), so
// a copy that fails leaves `dest` as it was. Returns done; no_source when the
// source cannot be opened (nothing is created); or fatal kOpenFile (dest cannot
// be created), kRead (a read failed, or the source is a folder), kWrite (a
// write stored fewer bytes than were read, or the file could not be put in
// place) or kMemory (no buffer, or any allocation failed). A source of size 0
// is read to its end all the same (a /proc file). `output`, when given, says
// how the copy is put in place and tells whether an existing file was renamed
// over, so that its folder must be synced.
[[nodiscard]] Status copy_file(const std::string& source,
                               const std::string& dest,
                               Output* output = nullptr);

// The same from an open source of `total` bytes (0: read to the end) whose
// first bytes, `head`, were read already.
[[nodiscard]] Status copy_open_file(platform::BinaryFile& in,
                                    std::uint64_t total, std::string_view head,
                                    const std::string& dest, Output* output);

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
// before every read. A stop signal ends it (stopped) between chunks, so a
// long copy does not hold the run's end. A template over the file types so that
// tests can count the calls; copy_file uses platform::BinaryFile.
template <typename Reader, typename Writer>
[[nodiscard]] Status copy_chunks(Reader& in, Writer& out, std::uint64_t total) {
  std::size_t chunk = total < copy_chunk_limit ? static_cast<std::size_t>(total)
                                               : copy_chunk_limit;
  std::unique_ptr<unsigned char[]> buffer = allocate_chunk(chunk);
  if (!buffer) return Status::fatal(FatalCode::kMemory, ENOMEM);
  std::uint64_t position = 0;
  while (position < total) {
    if (platform::stop_requested()) return Status::stopped();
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
