// A page's local links packed into one string while its record waits to be
// finished in order: a job in flight holds a few bytes a link, not an object
// and an allocation each.
#ifndef VESKA_RUN_LINK_LIST_H_
#define VESKA_RUN_LINK_LIST_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.h"
#include "transfer/convert_page.h"

namespace veska::run {

// Each link: 1 when it is from LOGDIR's root, else 0; its path's length
// (4 bytes, low first); the path.
inline std::string pack_links(const std::vector<transfer::LocalLink>& links) {
  std::string packed;
  for (const transfer::LocalLink& link : links) {
    packed += link.from_root ? '\1' : '\0';
    platform::append_le32(packed, static_cast<std::uint32_t>(link.path.size()));
    packed += link.path;
  }
  return packed;
}

// Calls `fn(from_root, path)` for each link of `packed`, as pack_links
// wrote it; stops at a link that does not fit.
template <typename Fn>
void for_each_link(std::string_view packed, Fn fn) {
  const std::span<const unsigned char> bytes(
      reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  std::size_t at = 0;
  while (bytes.size() - at >= 5) {
    const std::uint32_t length = platform::load_le32(bytes, at + 1);
    if (length > bytes.size() - at - 5) return;
    fn(bytes[at] == 1, packed.substr(at + 5, length));
    at += 5 + length;
  }
}

}  // namespace veska::run
#endif  // VESKA_RUN_LINK_LIST_H_
