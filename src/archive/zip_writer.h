// Writes a ZIP archive of stored entries: CRC-32, ZIP64 where a size or an
// offset needs it, fixed timestamps and the order of the calls, so that the
// same entries always give the same bytes.
#ifndef VESKA_ARCHIVE_ZIP_WRITER_H_
#define VESKA_ARCHIVE_ZIP_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/digest.h"
#include "platform/fs.h"
#include "platform/status.h"

namespace veska::archive {

class ZipWriter {
 public:
  // Sizes, offsets and counts above `zip64_above` are written as ZIP64
  // (0xFFFFFFFF in the classic field, the value in the ZIP64 field). The
  // default is the classic limit; tests lower it to meet the ZIP64 paths
  // without writing 4 GiB.
  struct Options {
    std::uint64_t zip64_above = 0xFFFFFFFEu;
  };

  // Writes to `out`, which must be empty, positioned at its start and open
  // while this writer is used; a streamed entry needs write_at on it.
  explicit ZipWriter(platform::BinaryFile& out) : ZipWriter(out, Options()) {}
  ZipWriter(platform::BinaryFile& out, Options options);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry of a size not known yet: its local header is a ZIP64
  // one, whose CRC and sizes end_entry writes in place, so that the bytes
  // never need to be held; its central header gives the sizes as ZIP64
  // too. Names are written as given (ASCII, "/").
  Status begin_entry(std::string_view name);
  // Appends to the open entry.
  Status write(const void* data, std::size_t size);
  Status write(std::string_view bytes) {
    return write(bytes.data(), bytes.size());
  }
  Status end_entry();
  // An entry whose bytes are all at hand: nothing to patch.
  Status add_entry(std::string_view name, std::string_view bytes);
  // Writes the central directory and the end records; the file is then a
  // complete archive (the caller closes or commits it).
  Status finish();

  // Bytes given to the file so far, buffered ones included.
  std::uint64_t size() const { return offset_; }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0;
    bool zip64_local = false;
  };

  bool needs_zip64(std::uint64_t value) const {
    return value > options_.zip64_above;
  }
  Status local_header(const Entry& entry, std::uint32_t crc,
                      std::uint64_t size);
  Status put(const void* data, std::size_t size);
  Status flush();
  std::string central_header(const Entry& entry) const;

  platform::BinaryFile& out_;
  Options options_;
  std::vector<Entry> entries_;
  Crc32 crc_;
  std::uint64_t entry_start_ = 0;  // where the open entry's data begins
  std::uint64_t offset_ = 0;
  std::string buffer_;
};

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_ZIP_WRITER_H_
