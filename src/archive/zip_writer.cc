// The ZIP layout as PKWARE's APPNOTE 6.3 gives it, for stored entries only.
#include "archive/zip_writer.h"

#include <algorithm>
#include <cerrno>

#include "platform/coding.h"

namespace veska::archive {
namespace {

// Lays out entries one after another through a buffer, then a central directory describing them
// again, then the end records. An entry of unknown length goes through begin_entry, write and
// end_entry, which fills in the header afterwards; add_entry has the bytes at hand and writes a
// final header at once. Both leave a record in entries_, from which finish builds the directory,
// so finish comes last. There is one running CRC and one data start, so a streamed entry must be
// ended before another entry is added.
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
constexpr std::uint32_t kCentralSignature = 0x02014B50u;
constexpr std::uint32_t kEndSignature = 0x06054B50u;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50u;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50u;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kVersionStored = 20;  // 2.0, as most writers say
constexpr std::uint16_t kVersionZip64 = 45;
// Every entry's time: 1980-01-01 00:00:00, the first a DOS date can hold.
constexpr std::uint16_t kDosTime = 0;
// Day in the low five bits, month above them, then years since 1980: 32 + 1 = 33 is 1 January
// 1980.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint32_t kClassicMarker = 0xFFFFFFFFu;
constexpr std::size_t kLocalFixedSize = 30;
// Signature 4, then version, flags, method, time and date at 2 each: 14. The CRC, two sizes and
// two lengths bring the fixed part to 30. Both constants must follow any change in local_header,
// since end_entry patches by them.
constexpr std::size_t kLocalCrcOffset = 14;
constexpr std::size_t kBufferSize = std::size_t{64} << 10;

// Reads errno as it stands, so call it before anything else that could change it.
Status write_failed() { return Status::fatal(FatalCode::kWrite, errno); }

}  // namespace

ZipWriter::ZipWriter(platform::BinaryFile& out, Options options)
    : out_(out), options_(options) {
  buffer_.reserve(kBufferSize);
}

// Takes every byte that is appended, and counts it in offset_ at once, so offset_ is the position
// in the finished file even while bytes wait in the buffer.
Status ZipWriter::put(const void* data, std::size_t size) {
  offset_ += size;
  if (buffer_.size() + size > kBufferSize) {
    if (Status s = flush(); !s.ok()) return s;
    // The buffer has just been emptied, so writing directly keeps the order. With 60 KiB waiting,
    // a 10 KiB piece flushes and is then buffered; a 100 KiB piece flushes and goes straight to
    // the file.
    if (size >= kBufferSize) {
      return out_.write_all(data, size) ? Status::done() : write_failed();
    }
  }
  buffer_.append(static_cast<const char*>(data), size);
  return Status::done();
}

Status ZipWriter::flush() {
  if (buffer_.empty()) return Status::done();
  const bool written = out_.write_all(buffer_.data(), buffer_.size());
  // Cleared whether or not the write succeeded, so a later flush does not send the same bytes
  // twice.
  buffer_.clear();
  return written ? Status::done() : write_failed();
}

// The local header of `entry` with `crc` and `size`, appended at the end.
Status ZipWriter::local_header(const Entry& entry, std::uint32_t crc,
                               std::uint64_t size) {
  std::string h;
  platform::append_le(h, kLocalSignature, 4);
  platform::append_le(h, entry.zip64_local ? kVersionZip64 : kVersionStored, 2);
  platform::append_le(h, 0,
                      2);  // flags: sizes in the header, no data descriptor
  platform::append_le(h, 0, 2);  // stored
  platform::append_le(h, kDosTime, 2);
  platform::append_le(h, kDosDate, 2);
  platform::append_le(h, crc, 4);
  const std::uint64_t classic = entry.zip64_local ? kClassicMarker : size;
  platform::append_le(h, classic, 4);
  platform::append_le(h, classic, 4);
  platform::append_le(h, entry.name.size(), 2);
  // The extra field is 20 bytes: ID 2, length 2 and two 8-byte sizes.
  platform::append_le(h, entry.zip64_local ? 20 : 0, 2);
  h += entry.name;
  if (entry.zip64_local) {
    platform::append_le(h, kZip64ExtraId, 2);
    platform::append_le(h, 16, 2);
    platform::append_le(h, size, 8);
    platform::append_le(h, size, 8);
  }
  return put(h.data(), h.size());
}

Status ZipWriter::begin_entry(std::string_view name) {
  Entry entry;
  entry.name.assign(name);
  // Taken before local_header, which moves offset_ past the header.
  entry.header_offset = offset_;
  entry.zip64_local = true;
  if (Status s = local_header(entry, 0, 0); !s.ok()) return s;
  entries_.push_back(std::move(entry));
  crc_ = Crc32();
  // Set after the header is put, so that the header does not count towards the entry's size.
  entry_start_ = offset_;
  return Status::done();
}

Status ZipWriter::write(const void* data, std::size_t size) {
  crc_.update(data, size);
  return put(data, size);
}

Status ZipWriter::end_entry() {
  // The entry begun last; this needs a begin_entry before it with no add_entry in between.
  Entry& entry = entries_.back();
  entry.crc = crc_.value();
  entry.size = offset_ - entry_start_;
  // The header, or the end of it, may still be in the buffer, and write_at can only patch what has
  // reached the file.
  if (Status s = flush(); !s.ok()) return s;
  // The CRC, the two classic sizes (left as the marker) and the ZIP64 ones.
  unsigned char crc[4];
  platform::store_le(crc, entry.crc, 4);
  unsigned char sizes[16];
  platform::store_le(sizes, entry.size, 8);
  platform::store_le(sizes + 8, entry.size, 8);
  const std::uint64_t at = entry.header_offset;
  // The extra 4 steps over the ZIP64 field's ID and length. For a header at 0 with a 10-byte name,
  // the CRC goes to 14 and the sizes to 44, and the data starts at 60.
  if (!out_.write_at(at + kLocalCrcOffset, crc, sizeof crc) ||
      !out_.write_at(at + kLocalFixedSize + entry.name.size() + 4, sizes,
                     sizeof sizes)) {
    return write_failed();
  }
  return Status::done();
}

Status ZipWriter::add_entry(std::string_view name, std::string_view bytes) {
  Entry entry;
  entry.name.assign(name);
  entry.header_offset = offset_;
  entry.size = bytes.size();
  // The size is known here, so a small entry gets a plain header with its sizes in the classic
  // fields.
  entry.zip64_local = needs_zip64(entry.size);
  Crc32 crc;
  crc.update(bytes.data(), bytes.size());
  entry.crc = crc.value();
  if (Status s = local_header(entry, entry.crc, entry.size); !s.ok()) return s;
  if (Status s = put(bytes.data(), bytes.size()); !s.ok()) return s;
  entries_.push_back(std::move(entry));
  return Status::done();
}

std::string ZipWriter::central_header(const Entry& entry) const {
  // The ZIP64 field holds, in this order, the values too large for theirs.
  // A streamed entry's sizes are always there, as in its local header:
  // readers (ReplayWeb.page's) take a central header without an extra
  // field to mean a local header without one.
  std::string extra;
  const bool big_size = entry.zip64_local || needs_zip64(entry.size);
  const bool big_offset = needs_zip64(entry.header_offset);
  if (big_size) {
    platform::append_le(extra, entry.size, 8);
    platform::append_le(extra, entry.size, 8);
  }
  if (big_offset) platform::append_le(extra, entry.header_offset, 8);
  const bool zip64 = !extra.empty() || entry.zip64_local;
  std::string h;
  platform::append_le(h, kCentralSignature, 4);
  platform::append_le(h, zip64 ? kVersionZip64 : kVersionStored,
                      2);  // made by: DOS
  platform::append_le(h, zip64 ? kVersionZip64 : kVersionStored, 2);
  platform::append_le(h, 0, 2);
  platform::append_le(h, 0, 2);
  platform::append_le(h, kDosTime, 2);
  platform::append_le(h, kDosDate, 2);
  platform::append_le(h, entry.crc, 4);
  platform::append_le(h, big_size ? kClassicMarker : entry.size, 4);
  platform::append_le(h, big_size ? kClassicMarker : entry.size, 4);
  platform::append_le(h, entry.name.size(), 2);
  // The 4 is for the field's own ID and length. A streamed entry has 16 bytes of values, so 20
  // here; a large offset as well makes it 28, and a large offset alone 12.
  platform::append_le(h, extra.empty() ? 0 : extra.size() + 4, 2);
  platform::append_le(h, 0, 2);  // comment
  platform::append_le(h, 0, 2);  // disk
  platform::append_le(h, 0, 2);  // internal attributes
  platform::append_le(h, 0, 4);  // external attributes
  platform::append_le(h, big_offset ? kClassicMarker : entry.header_offset, 4);
  h += entry.name;
  if (!extra.empty()) {
    platform::append_le(h, kZip64ExtraId, 2);
    platform::append_le(h, extra.size(), 2);
    h += extra;
  }
  return h;
}

Status ZipWriter::finish() {
  const std::uint64_t directory_offset = offset_;
  for (const Entry& entry : entries_) {
    const std::string h = central_header(entry);
    if (Status s = put(h.data(), h.size()); !s.ok()) return s;
  }
  const std::uint64_t directory_size = offset_ - directory_offset;
  const std::uint64_t count = entries_.size();
  // The count field has two bytes and 0xFFFF is its marker, so by default 65534 entries still fit
  // the classic record and 65535 do not.
  const bool zip64 =
      needs_zip64(directory_offset) || needs_zip64(directory_size) ||
      count > std::min<std::uint64_t>(0xFFFE, options_.zip64_above);
  std::string end;
  if (zip64) {
    // Nothing of end has been put yet, so offset_ is where this record will start; the locator
    // below points to it.
    const std::uint64_t record_offset = offset_;
    platform::append_le(end, kZip64EndSignature, 4);
    // Two versions at 2, two disk numbers at 4 and four 8-byte values: 4 + 8 + 32 = 44.
    platform::append_le(end, 44, 8);  // the record's size after this field
    platform::append_le(end, kVersionZip64, 2);
    platform::append_le(end, kVersionZip64, 2);
    platform::append_le(end, 0, 4);
    platform::append_le(end, 0, 4);
    platform::append_le(end, count, 8);
    platform::append_le(end, count, 8);
    platform::append_le(end, directory_size, 8);
    platform::append_le(end, directory_offset, 8);
    platform::append_le(end, kZip64LocatorSignature, 4);
    platform::append_le(end, 0, 4);
    platform::append_le(end, record_offset, 8);
    platform::append_le(end, 1, 4);  // disks
  }
  platform::append_le(end, kEndSignature, 4);
  platform::append_le(end, 0, 2);
  platform::append_le(end, 0, 2);
  // Once any value needs ZIP64, all four fields here carry their markers, including those whose
  // value would fit.
  platform::append_le(end, zip64 ? 0xFFFF : count, 2);
  platform::append_le(end, zip64 ? 0xFFFF : count, 2);
  platform::append_le(end, zip64 ? kClassicMarker : directory_size, 4);
  platform::append_le(end, zip64 ? kClassicMarker : directory_offset, 4);
  platform::append_le(end, 0, 2);  // comment
  if (Status s = put(end.data(), end.size()); !s.ok()) return s;
  return flush();
}

}  // namespace veska::archive
