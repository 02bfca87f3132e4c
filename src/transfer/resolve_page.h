// Rewrites the links of a page the way RESOLVE mode does: each link is
// resolved as the browser resolved it and made a relative path to the
// cached object it names, or the absolute URL when nothing cached holds it.
// Every other byte of the page is kept.
#ifndef VESKA_TRANSFER_RESOLVE_PAGE_H_
#define VESKA_TRANSFER_RESOLVE_PAGE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/url.h"
#include "platform/status.h"
#include "transfer/convert_page.h"
#include "transfer/copy_file.h"

namespace veska::transfer {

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
  // When set, each link rewritten to a local file is appended (from_root,
  // its path below LOGDIR).
  std::vector<LocalLink>* rewritten_links = nullptr;
};

// `page` with its links rewritten.
std::string resolve_links(std::string_view page, const ResolveContext& ctx);

// The relative path from the folder of `from` to `to`, both below LOGDIR,
// each part URL-escaped ("%", "#", "?", space and what a URL may not hold).
std::string relative_href(std::string_view from, std::string_view to);

// A file that the naming rules chose as a page, in RESOLVE mode: read whole
// as bytes, its links rewritten, written to `dest` (replaced only when
// complete); copied byte for byte instead when its first 65,280 bytes hold
// a NUL byte (`converted` false). Statuses as convert_or_copy.
[[nodiscard]] Status resolve_or_copy(const std::string& source,
                                     const std::string& dest,
                                     const ResolveContext& ctx, bool& converted,
                                     Output* output = nullptr);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_RESOLVE_PAGE_H_
