// Rewrites the links of a page the way RESOLVE mode does: each link is
// resolved as the browser resolved it and made a relative path to the
// cached object it names, or the absolute URL when nothing cached holds it.
// Every other byte of the page is kept.
#ifndef VESKA_TRANSFER_RESOLVE_PAGE_H_
#define VESKA_TRANSFER_RESOLVE_PAGE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "naming/url.h"
#include "platform/status.h"
#include "transfer/convert_page.h"
#include "transfer/copy_file.h"

namespace veska::transfer {

// Bytes of buffers a thread keeps between pages: a page of up to about
// 900 KB allocates none in the steady state; a larger one leaves none of
// its windows' memory behind.
inline constexpr std::size_t kScratchKept = std::size_t{2} << 20;

// The buffers of a conversion, kept for the next page that one thread
// converts (at most kScratchKept bytes of them). One page at a time.
class ResolveScratch {
 public:
  struct Buffers;  // resolve_page.cc
  ResolveScratch();
  ~ResolveScratch();
  ResolveScratch(const ResolveScratch&) = delete;
  ResolveScratch& operator=(const ResolveScratch&) = delete;
  Buffers& buffers() { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

struct ResolveContext {
  // The page's own URL; links resolve against it, or against the first
  // BASE HREF of the page resolved against it.
  const naming::Url* page_url = nullptr;
  // The page's local file below LOGDIR, "/" between the parts.
  std::string_view page_local;
  int link_chg = 1;  // 0: links that begin with a scheme are kept as written
  // The local file below LOGDIR of the cached object at `url` (serialised,
  // without fragment), or null.
  std::function<const std::string*(std::string_view url)> find;
  // When set, told of each link rewritten to a local file (from_root, its
  // path below LOGDIR).
  std::function<void(LocalLink)> rewritten_links;
  // When set, told that the links told to `rewritten_links` so far are
  // void: a BASE after the first window sets another base, and the page
  // is converted again from its start, its links told again.
  std::function<void()> restarted;
  // The object's content type as the index gives it: its charset is one
  // step of the encoding decision (page_encoding.h).
  std::string_view content_type;
  // The object is a style sheet: its url(...) and @import values are its
  // links, resolved against its own URL.
  bool sheet = false;
  // For a LINK that the browser reads as a style sheet: the local file of
  // the style sheet made of the object at `url` when the object's own type
  // is not text/css, or null (the object's file is linked).
  std::function<const std::string*(std::string_view url)> find_sheet;
  // When set, the URL of each object whose sheet `find_sheet` gave is
  // appended, so that the caller sees that sheet written.
  std::vector<std::string>* sheets_used = nullptr;
  // When set, the buffers to use and keep; else the page has its own.
  ResolveScratch* scratch = nullptr;
};

// The bytes of a page read at once when it is converted from a file: the
// conversion holds about this much of it, its output and its links, and
// more only for a single tag, comment or raw text element that is longer.
inline constexpr std::size_t kPageWindow = std::size_t{8} << 20;

// `page` with its links rewritten (a style sheet's, with `ctx.sheet`).
// With `window` below the page's size it is read window by window as a
// file is, with the same output (a BASE after the first window starts it
// over, as `ctx.restarted` hears); a test makes windows small to put every
// boundary inside tags and links.
std::string resolve_links(std::string_view page, const ResolveContext& ctx,
                          std::size_t window = std::string_view::npos);

// The relative path from the folder of `from` to `to`, both below LOGDIR,
// each part URL-escaped ("%", "#", "?", space and what a URL may not hold).
std::string relative_href(std::string_view from, std::string_view to);

// A file that the plan chose as a page or a style sheet, in RESOLVE mode:
// its first 65,280 bytes decide. When they hold a NUL byte it is copied byte
// for byte as it streams (`converted` false); otherwise it is read as bytes
// in windows of `window` (resolve_links), its links rewritten, and written
// to `dest` as it goes (replaced only when complete). The page is read
// once, but for one that a BASE after its first window makes convert
// again from its start. Statuses as
// convert_or_copy: an element too large for memory is fatal kMemory, with
// nothing written.
[[nodiscard]] Status resolve_or_copy(const std::string& source,
                                     const std::string& dest,
                                     const ResolveContext& ctx, bool& converted,
                                     Output* output = nullptr,
                                     std::size_t window = kPageWindow);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_RESOLVE_PAGE_H_
