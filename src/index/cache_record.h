// One record of the browser's cache index, whatever form the index has: the
// object's URL, where its cached file is, and what the index says of it.
#ifndef VESKA_INDEX_CACHE_RECORD_H_
#define VESKA_INDEX_CACHE_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace veska::index {

// The forms of the cache index. kText is the first versions' `fat`, kIe
// Internet Explorer's index.dat; the others are read whole by a reader of
// their own.
enum class IndexForm { kText, kDb, kIe };

// The name of a form, as the report and the hints give it.
std::string_view form_name(IndexForm form);

struct CacheRecord {
  std::string url;
  // The cached file: the text index's field 4 as written; a name a DB index
  // gives relative to the cache folder joined to CACHEDIR.
  std::string cached_path;
  // The index gave the file name relative to the cache folder.
  bool relative = false;
  // The index's content type for the object, when it keeps one.
  bool has_content_type = false;
  std::string content_type;
  std::int64_t last_accessed = 0;  // seconds since 1970, UTC; 0 unknown
  // The text index: the line it came from, from 1. Other forms: its place
  // in the order records are transferred, from 1.
  long number = 0;
  IndexForm form = IndexForm::kText;
  // False for a text line with fewer than five fields: no record.
  bool complete = false;

  // The index says the object is no page (a content type that is given and
  // is not text/html): it is copied whatever its local name.
  bool not_html() const;
};

}  // namespace veska::index
#endif  // VESKA_INDEX_CACHE_RECORD_H_
