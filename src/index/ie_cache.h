// Reads the cache index of Internet Explorer 4 to 9 (Content.IE5/index.dat):
// the URL records of its allocated blocks as cached objects.
#ifndef VESKA_INDEX_IE_CACHE_H_
#define VESKA_INDEX_IE_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/cache_index.h"

namespace veska::index {

// Why a whole file could not be read.
enum class IeCacheError {
  kNone,
  kNotIeCache,  // no "Client UrlCache MMF Ver 4.7" or "Ver 5.2" signature
  kBadHeader,   // the file ends before the folder table
};

enum class IeVersion { kV47, kV52 };

// One URL record: a cached object.
struct IeRecord {
  std::string url;        // without its NUL
  std::string file_name;  // as stored; empty when the record names none
  // The cache folder of the record's folder index; empty for 0xFE and 0xFF
  // (no cached file) and for an index past the folders of the header.
  std::string folder;
  std::uint8_t folder_index = 0;
  std::int64_t last_modified = 0;  // seconds since 1970, UTC
  std::int64_t last_accessed = 0;  // seconds since 1970, UTC
  std::uint64_t file_size = 0;     // of the cached file, as the record says
  // The HTTP response as stored: status line, fields, often "~U:user" and
  // a NUL after them. Empty when the record keeps none.
  std::string headers;
  std::uint32_t offset = 0;    // of the record in the file
  std::size_t file_order = 0;  // among the records of allocated blocks, from 1
};

// A REDR record: `url` was redirected; `target` is the URL of the record
// its hash entry leads to, empty when that is no URL record.
struct IeRedirect {
  std::string url;
  std::string target;
  std::uint32_t offset = 0;
};

struct IeCache {
  IeCacheError error = IeCacheError::kNone;  // set: nothing could be read
  IeVersion version = IeVersion::kV52;
  std::vector<std::string> folders;  // by folder index; "" where unusable
  // The URL records of allocated blocks, sorted by last access, oldest
  // first; ties in file order.
  std::vector<IeRecord> records;
  std::vector<IeRedirect> redirects;  // in file order
  std::size_t leaked = 0;             // LEAK records: not part of the cache
  std::size_t recovered = 0;          // URL records in unallocated blocks
  std::size_t hash_tables = 0;  // reached through the chain from the header
  // URLs with a "Visited:" or ":YYYYMMDDYYYYMMDD:" prefix: a history index,
  // which has no cached files, when they are most of the records.
  std::size_t history_records = 0;
  bool history = false;
  // One line each, "header: why" or "block N: why" (N counted from the
  // first block at 0x4000, so its offset is 0x4000 + 128 * N); after
  // kMaxIeProblemLines a last line counts the rest.
  std::vector<std::string> problems;
  std::size_t unreadable_records = 0;  // records skipped as broken
};

inline constexpr std::size_t kMaxIeProblemLines = 500;

// True when `head` (at least the first 28 bytes of a file) starts with the
// signature of version 4.7 or 5.2, its NUL included.
[[nodiscard]] bool is_ie_cache(std::span<const unsigned char> head);

// Reads `file`, the whole index.dat in memory. Never fails as a whole once
// the signature and folder table are there: a broken record is skipped,
// counted and named in `problems`, and the walk goes on with the next
// block. Every offset and size is checked against the file and the record,
// every block is read at most once and the hash-table chain stops at a
// table it reached before, so the work is bounded by the size of the file.
[[nodiscard]] IeCache read_ie_cache(std::span<const unsigned char> file);

// The Content-Type field of stored response headers.
struct IeContentType {
  bool present = false;
  std::string type;     // the media type as written, without parameters
  std::string charset;  // the charset parameter, unquoted; empty: none
};

// Finds Content-Type (any case) among the fields before the blank line.
[[nodiscard]] IeContentType ie_content_type(std::string_view headers);

// The headers as the response record of a web archive holds them: the
// status line and the fields as stored, each ending CR LF, then CR LF; the
// user line "~U:...", anything after the blank line and from the first NUL
// on are left out. Empty when no line is left.
[[nodiscard]] std::string ie_response_headers(std::string_view headers);

// The reader of an index.dat for the run (ie_index.cc): its records with
// their cached files CACHEDIR/<folder>/<file name> and the content types of
// their headers; the problems, leaked and recovered counts and redirects in
// the report. Fatal kIndexOpen (EINVAL) for a history index; fatal kRead
// (EIO) from for_each, after the records, when the index is damaged.
[[nodiscard]] Status open_ie_index(IndexSource& source,
                                   std::unique_ptr<IndexReader>& reader);

}  // namespace veska::index
#endif  // VESKA_INDEX_IE_CACHE_H_
