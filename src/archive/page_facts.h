// What the archive's index tells of an object, read from its own bytes: the
// title of an HTML page, the status of kept HTTP response headers.
#ifndef VESKA_ARCHIVE_PAGE_FACTS_H_
#define VESKA_ARCHIVE_PAGE_FACTS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace veska::archive {

// How many first bytes of a page are searched for its title.
inline constexpr std::size_t kTitleWindow = std::size_t{64} << 10;

// The text of the first TITLE element that opens and closes within
// `first_bytes` (case-insensitive tag names), as UTF-8: the bytes read as
// UTF-8 when they are valid UTF-8, else as windows-1252; character
// references decoded; runs of white space made one space and cut at both
// ends; at most kMaxTitle bytes. Empty when there is none.
std::string page_title(std::string_view first_bytes);
inline constexpr std::size_t kMaxTitle = 1000;

// The status code of an HTTP response's first line ("HTTP/1.0 200 OK"
// gives 200); 0 when the line is no such line.
int http_status(std::string_view headers);

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_PAGE_FACTS_H_
