// The values of WARC header fields: dates, record IDs, and text that must
// stay on its header line.
#ifndef VESKA_ARCHIVE_WARC_FIELDS_H_
#define VESKA_ARCHIVE_WARC_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace veska::archive {

// Seconds since 1970 UTC as "YYYY-MM-DDThh:mm:ssZ" (WARC-Date, the WACZ
// dates) and as the 14 digits "YYYYMMDDhhmmss" of a CDXJ line. Values
// before 1970 or after 9999 are held at those ends.
std::string iso_date(std::int64_t seconds);
std::string cdx_timestamp(std::int64_t seconds);

// The name-based UUID (version 5, SHA-1) of `name` in the URL namespace of
// RFC 4122, as "xxxxxxxx-xxxx-5xxx-yxxx-xxxxxxxxxxxx" in lower case.
std::string name_uuid(std::string_view name);

// `url` with every byte that cannot stand in a header line or a CDXJ key
// (controls, space, bytes from 0x7F on) percent-encoded; a serialised URL
// has none and comes back unchanged.
std::string printable_url(std::string_view url);

// `text` with controls and bytes from 0x7F on left out, so that a value
// given by the index (a content type) cannot end its header line.
std::string field_text(std::string_view text);

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_WARC_FIELDS_H_
