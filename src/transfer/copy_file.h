// Byte-for-byte copy of a cached file that is not a page.
#ifndef VESKA_TRANSFER_COPY_FILE_H_
#define VESKA_TRANSFER_COPY_FILE_H_

#include <cstddef>
#include <string>

#include "platform/status.h"

namespace veska::transfer {

// The largest number of bytes one read and one write move.
inline constexpr std::size_t copy_chunk_limit = 65280;

// What a copy did, for tests that check the number of reads and writes.
struct CopyCounts {
  std::size_t chunk_size = 0;
  int reads = 0;
  int writes = 0;
};

// Copies `source` to `dest`, creating or truncating it. Returns 0 when
// copied, 1 when the source cannot be opened (nothing is created), or fatal
// 3 (dest cannot be created), 4 (a read failed, or the source is a folder),
// 5 (a write stored fewer bytes than were read, or the close failed) or 6 (no
// buffer).
Status copy_file(const std::string& source, const std::string& dest,
                 CopyCounts* counts = nullptr);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_COPY_FILE_H_
