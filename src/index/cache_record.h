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
  // The index's content type for the object, as written: the DB index's,
  // or the text index's field 6 (empty when the line has none).
  std::string content_type;
  // The DB index kept a content type. Only then does the default mode heed
  // it (not_html): that mode never read the text index's field 6, and its
  // output stays as it was; RESOLVE mode reads `content_type` of both.
  bool has_content_type = false;
  std::int64_t last_accessed = 0;  // seconds since 1970, UTC; 0 unknown
  std::int64_t last_modified = 0;  // seconds since 1970, UTC; 0 unknown
  // The text index's field 2, the time of the visit as written
  // ("24-Oct-95 10:11", local time); empty for other forms.
  std::string visited;
  // The HTTP response headers the index kept for the object (status line
  // and fields, ending in an empty line); empty when it kept none.
  std::string http_headers;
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
