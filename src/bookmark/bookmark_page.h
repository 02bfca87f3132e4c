// The run end of bookmark mode: the hostlist written back to BMLIST and the
// bookmark page that lists every page of it, grouped by host.
#ifndef VESKA_BOOKMARK_BOOKMARK_PAGE_H_
#define VESKA_BOOKMARK_BOOKMARK_PAGE_H_

#include <string>
#include <string_view>

#include "bookmark/hostlist.h"
#include "platform/status.h"

namespace veska::bookmark {

// The one-line credit of the page, between the contents and the sections.
inline constexpr std::string_view kCreditText =
    "Made by VESKA from the pages in Netscape's disk cache";

struct BookmarkStyle {
  std::string bm_dir;   // the bookmark page
  std::string bm_list;  // the hostlist file
  // Written into the BODY tag exactly as set.
  std::string bg_col, text_col, link_col, vlink_col, alink_col;
};

// The link target of an entry on the page, before any escaping: the
// prefix (`file_url_prefix` for a plain entry, the stored one otherwise),
// "/", and the entry after its first "+" without its final newline.
std::string link_target(std::string_view entry,
                        std::string_view file_url_prefix);

// The whole bookmark page for `hostlist`.
std::string bookmark_page(const Hostlist& hostlist, const BookmarkStyle& style,
                          std::string_view file_url_prefix);

// Rewrites BMLIST with the hostlist in index order, each entry as stored,
// writes the bookmark page at BMDIR, and puts cup.gif and pot.gif beside
// the page when they are not there yet. BMLIST is replaced only when all of
// that succeeded; otherwise it stays as it was and the result is fatal 5.
[[nodiscard]] Status write_bookmark(Hostlist& hostlist,
                                    const BookmarkStyle& style,
                                    std::string_view file_url_prefix);

}  // namespace veska::bookmark
#endif  // VESKA_BOOKMARK_BOOKMARK_PAGE_H_
