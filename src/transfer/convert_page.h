// Copies one cached HTML page into the local tree, rewriting the links of its
// A, IMG, IMAGE, BASE and BODY tags to the local names of their targets.
#ifndef VESKA_TRANSFER_CONVERT_PAGE_H_
#define VESKA_TRANSFER_CONVERT_PAGE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "platform/status.h"
#include "transfer/copy_file.h"

namespace veska::transfer {

// A link the converter rewrote to a local name, for the run report. With
// `from_root`, `path` lies below LOGDIR ("ABC/DOCS/A.HTM", from a root or a
// scheme link); otherwise it is relative to the page's own folder
// ("../IMAGES/LOGO.GIF"). No fragment, no URL escaping.
struct LocalLink {
  bool from_root = false;
  std::string path;

  friend bool operator==(const LocalLink&, const LocalLink&) = default;
};

// What a conversion reads from the run. The views must outlive the call.
struct PageContext {
  std::string_view file_url_prefix;  // "file:///" + LOGDIR, ":" as "|"
  std::string_view page_host;        // slot 1 of the page's own URL
  int link_chg = 1;  // 0: links with a scheme are kept as written
  int sep_pos = 3;
  int dir_link = 1;
  // The page lies one folder below the place its URL names (the directory
  // rule made http://h/search.cgi?q=x into H/SEARCH.CGI/INDEX.HTM): its
  // relative links are written with one more "../" so that they reach what
  // the browser reached from the original, until a BASE tag sets the base.
  bool page_below_url = false;
  // When set, told of each link rewritten to a local name, in page order.
  std::function<void(LocalLink)> rewritten_links;
  // When set, told whether a Ctrl-Z ended the page with bytes after it.
  bool* cut_at_ctrl_z = nullptr;
};

// Converts the page `source` into `dest`, both DOS text. `dest` is replaced
// (or, when new, given its name) only once the conversion is over, and not
// at all after a fatal error. Returns done when the whole page
// was converted; no_source when the source cannot be opened (nothing is
// created); ended_inside_tag when the input ended inside a recognised tag
// (`dest` keeps what was written, less an unfinished value); fatal kOpenFile
// when `dest` cannot be created, kRead when the source is a folder (checked
// before `dest` is touched) or a read fails, kWrite when a write or the close
// of `dest` fails, kMemory when an allocation fails. Each fatal status
// carries its errno.
[[nodiscard]] Status convert_page(const std::string& source,
                                  const std::string& dest,
                                  const PageContext& ctx);

// A file that the naming rules chose as a page: converted as convert_page
// does when its first 65,280 bytes hold no NUL byte (`converted` set), and
// otherwise no HTML at all, so copied byte for byte as copy_file does.
// `output`, when given, says how the file is put in place and what it was
// (copy_file).
[[nodiscard]] Status convert_or_copy(const std::string& source,
                                     const std::string& dest,
                                     const PageContext& ctx, bool& converted,
                                     Output* output = nullptr);

// The same conversion from an open reader to an open writer: done,
// ended_inside_tag, fatal kRead (`in` failed) or kWrite (`out` failed).
// Does not close `out`.
[[nodiscard]] Status convert_stream(platform::TextReader& in,
                                    platform::TextWriter& out,
                                    const PageContext& ctx);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_CONVERT_PAGE_H_
