// Fuzzes the DB cache index reader (versions 2 to 4 of the browser) on any
// bytes: it never reads outside the input (the sanitizers check); every
// record it returns has the URL key layout and comes from the pair at its
// position; the counts agree (records, bookkeeping and unreadable records
// add up to the pairs read, post records are counted, no more pair bytes
// than the file holds); records are sorted by last access, ties in file
// order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "index/cache_db.h"
#include "index/db_hash.h"

namespace {

using veska::fuzz::check;

VESKA_REFERENCE std::uint32_t le32(const std::vector<unsigned char>& b,
                                   std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= std::uint32_t{b[at + i]} << (8 * i);
  }
  return v;
}

// The URL of a key with the URL layout, read plainly: total size, URL
// length, URL, NUL, post-data size 0 or 16 (and its MD5); the key may hold
// one byte more. Empty when the key lacks the layout.
VESKA_REFERENCE bool url_layout(const std::vector<unsigned char>& key,
                                std::string& url, bool& post) {
  if (key.size() < 12) return false;
  const std::size_t url_length = le32(key, 4);
  if (url_length < 1 || 12 + url_length > key.size()) return false;
  const std::uint32_t post_size = le32(key, 8 + url_length);
  if (post_size != 0 && post_size != 16) return false;
  const std::size_t size = 12 + url_length + post_size;
  if (le32(key, 0) != size || key.size() < size || key.size() > size + 1) {
    return false;
  }
  if (key[7 + url_length] != 0) return false;
  url.assign(key.begin() + 8,
             key.begin() + static_cast<std::ptrdiff_t>(7 + url_length));
  post = post_size == 16;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const unsigned char> file(data, size);
  const veska::index::DbHash db = veska::index::read_db_hash(file);
  const veska::index::CacheDb cache = veska::index::read_cache_db(file);

  check(cache.error == db.error, "both reads agree on the header");
  check(cache.unreadable_pages == db.unreadable_pages &&
            cache.unreadable_pairs == db.unreadable_pairs,
        "both reads agree on what was unreadable");
  check(db.problems.size() <= veska::index::kMaxProblemLines + 1,
        "problem lines are capped");
  std::size_t bytes = 0;
  for (const veska::index::DbPair& pair : db.pairs) {
    bytes += pair.key.size() + pair.value.size();
  }
  check(bytes <= size, "pairs hold no more bytes than the file",
        std::to_string(bytes), std::to_string(size));
  check(db.pairs.size() <= size / 4, "a pair takes at least two words");
  check(cache.records.size() + cache.bookkeeping + cache.unreadable_records ==
            db.pairs.size(),
        "every pair is a record, bookkeeping or unreadable");

  std::size_t post = 0;
  for (std::size_t i = 0; i < cache.records.size(); ++i) {
    const veska::index::DbRecord& r = cache.records[i];
    check(r.file_order >= 1 && r.file_order <= db.pairs.size(),
          "a record names its pair");
    const veska::index::DbPair& pair = db.pairs[r.file_order - 1];
    std::string url;
    bool is_post = false;
    check(url_layout(pair.key, url, is_post), "a record's key has the layout",
          r.url);
    check(url == r.url && is_post == r.post, "the record's URL is its key's",
          r.url, url);
    check(!r.url.empty() && r.url.find('\0') == std::string::npos,
          "a URL is not empty and holds no NUL", r.url);
    check(r.file_name.find('\0') == std::string::npos &&
              r.content_type.find('\0') == std::string::npos,
          "names hold no NUL");
    check(r.version >= 3 && r.version <= 5, "versions 3 to 5");
    check(r.has_content_type || r.content_type.empty(),
          "no content type, no text");
    if (r.post) ++post;
    if (i > 0) {
      const veska::index::DbRecord& before = cache.records[i - 1];
      check(before.last_accessed < r.last_accessed ||
                (before.last_accessed == r.last_accessed &&
                 before.file_order < r.file_order),
            "oldest first, ties in file order");
    }
  }
  check(post == cache.post_records, "post records are counted");
  return 0;
}
