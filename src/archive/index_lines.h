// The lines of a WACZ package's index and page list: SURT keys, JSON text.
#ifndef VESKA_ARCHIVE_INDEX_LINES_H_
#define VESKA_ARCHIVE_INDEX_LINES_H_

#include <string>
#include <string_view>

namespace veska::archive {

// The SURT key of an http(s) URL as the Webrecorder tools compute it: lower
// case, scheme and a leading "www", "www2"... gone, host labels reversed
// and joined by ",", the port kept, ")" and the path, the query with its
// parameters in order ("http://www.Example.com/a?b=1&a=2" gives
// "com,example)/a?a=2&b=1"). Other URLs come back lower case.
std::string surt(std::string_view url);

// Appends `text` as a JSON string: quotes, backslash and controls escaped,
// other bytes as they are (the caller gives UTF-8).
void append_json_string(std::string& out, std::string_view text);

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_INDEX_LINES_H_
