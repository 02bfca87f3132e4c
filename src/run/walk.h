// The walk over the browser's cache index, one record at a time.
#ifndef VESKA_RUN_WALK_H_
#define VESKA_RUN_WALK_H_

#include <string>
#include <string_view>

#include "platform/dos_text.h"

namespace veska::run {

struct Settings;
struct Services;

// One line of the cache index after the header.
struct cache_record {
  std::string cached_path;  // field 4
  std::string url;          // field 5
  long line_number = 0;     // the line of the index it came from, from 1
  bool complete = false;    // false for lines with fewer than five fields
  // Set for a record of the DB index: `line_number` then counts records in
  // the order they are transferred.
  bool db_record = false;
  // The DB index gave a content type other than text/html: the object is
  // copied whatever its local name.
  bool not_html = false;
};

// Splits `line` at tabs (a run of tabs is one separator, leading tabs are
// skipped) into `record`. A line with five fields ends its URL at the line
// end; one with fewer leaves `complete` false.
void split_record(std::string_view line, cache_record& record);

// Reads the index from `in`: drops the header, then calls `fn` with every
// further line, in file order, split into a record. Stops at the end of the
// input, a Ctrl-Z or a read error.
template <typename Fn>
void for_each_record(platform::TextReader& in, Fn&& fn) {
  std::string piece;
  long line = 1;
  if (!in.read_piece(piece)) return;
  if (!piece.empty() && piece.back() == '\n') ++line;
  cache_record record;
  while (in.read_piece(piece)) {
    record.line_number = line;
    if (!piece.empty() && piece.back() == '\n') ++line;
    split_record(piece, record);
    fn(record);
  }
}

// The body of a run: opens the cache index (CACHEINDEX, or CACHEDIR/fat,
// or the first of fat in any case, fat.db and index.db in CACHEDIR), reads
// it as a DB 1.85 hash file when it starts with that magic and as the text
// index otherwise, frames the run with the bookmark work, transfers every
// record and prints "Done.".
void walk_cache_index(const Settings& settings,
                      std::string_view file_url_prefix, Services& services);

}  // namespace veska::run
#endif  // VESKA_RUN_WALK_H_
