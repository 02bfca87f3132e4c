// The first versions' text index `fat`: a header line, then one line per
// object with tab-separated fields, read as a stream.
#ifndef VESKA_INDEX_TEXT_INDEX_H_
#define VESKA_INDEX_TEXT_INDEX_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "index/cache_index.h"
#include "index/cache_record.h"
#include "platform/dos_text.h"

namespace veska::index {

// Splits `line` at tabs (a run of tabs is one separator, leading tabs are
// skipped) into `record`: field 4 the cached path, field 5 the URL, field 6
// (when there is one) the content type. A line with five fields ends its
// URL at the next tab or the line end; one with fewer leaves `complete`
// false.
void split_record(std::string_view line, CacheRecord& record);

// The time field 2 of a text index gives ("24-Oct-95 10:11", the day,
// the month's English name cut to three letters, the year's last two
// digits (70 to 99 the 1900s), the local hour and minute), in seconds since
// 1970; nullopt when it reads as no such date.
std::optional<std::int64_t> visit_time(std::string_view field);

// Reads a text index from `in`: drops the header line, then gives every
// further line as a record, in file order, until the end of the input, a
// Ctrl-Z, a read error or `sink` says stop.
void for_each_text_record(platform::TextReader& in, const RecordSink& sink);

// The reader of a text index; any bytes are one. Always done.
[[nodiscard]] Status open_text_index(IndexSource& source,
                                     std::unique_ptr<IndexReader>& reader);

}  // namespace veska::index
#endif  // VESKA_INDEX_TEXT_INDEX_H_
