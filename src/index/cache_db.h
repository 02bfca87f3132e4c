// The records of the browser's cache index in its versions 2 to 4: the
// pairs of a DB 1.85 hash file read as cached objects.
#ifndef VESKA_INDEX_CACHE_DB_H_
#define VESKA_INDEX_CACHE_DB_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "index/cache_index.h"
#include "index/db_hash.h"

namespace veska::index {

// One cached object.
struct DbRecord {
  std::string url;        // without its NUL
  std::string file_name;  // as stored; empty when the record names no file
  bool relative = false;  // the name is relative to the cache folder
  bool has_content_type = false;
  std::string content_type;
  std::uint32_t last_modified = 0;  // seconds since 1970; 0 unknown
  std::uint32_t last_accessed = 0;  // seconds since 1970
  bool post = false;                // the key carries the MD5 of form data
  int version = 0;                  // record version: 3, 4 or 5
  std::size_t file_order = 0;       // the pair's position in the file, from 1
};

struct CacheDb {
  DbHashError error = DbHashError::kNone;  // set: the file could not be read
  // Sorted by last accessed, oldest first; ties in file order.
  std::vector<DbRecord> records;
  // One line each: the container's problems ("header: why", "page N:
  // why"), then "record N: why" for each object that could not be read (N
  // its position in the file, as `file_order`).
  std::vector<std::string> unreadable;
  std::size_t post_records = 0;        // records with `post`
  std::size_t bookkeeping = 0;         // pairs without the URL key layout
  std::size_t unreadable_records = 0;  // objects whose value is broken
  std::size_t unreadable_pages = 0;    // from the container
  std::size_t unreadable_pairs = 0;    // from the container
};

// What one pair of the index is.
enum class DbPairKind {
  kObject,       // a cached kObject, read into the record
  kBookkeeping,  // a key without the URL layout (INT_DiskCacheSize, ...)
  kUnreadable,   // the URL layout, but the value (or URL) is broken
};

// Reads one pair: the key must be total size, URL length (with its NUL),
// the URL and its NUL, post-data size 0 (or 16 and 16 bytes of MD5), the
// sizes agreeing with the key. The value's length-prefixed fields are read
// in order, none at a fixed offset; `why` gets the reason when the pair is
// unreadable. Fills `record` except `file_order`.
[[nodiscard]] DbPairKind read_db_pair(std::span<const unsigned char> key,
                                      std::span<const unsigned char> value,
                                      DbRecord& record, std::string& why);

// Reads the cache index `file` (the whole index.db or fat.db in memory).
[[nodiscard]] CacheDb read_cache_db(std::span<const unsigned char> file);

// The reader of a DB index, read whole from `source`: its records oldest
// first, a relative file name joined to the cache folder; parts that cannot
// be read end the records with fatal kRead (EIO: no system call failed).
[[nodiscard]] Status open_db_index(IndexSource& source,
                                   std::unique_ptr<IndexReader>& reader);

}  // namespace veska::index
#endif  // VESKA_INDEX_CACHE_DB_H_
