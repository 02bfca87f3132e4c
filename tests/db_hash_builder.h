// Small DB 1.85 hash files of our own, for the unit tests, the benchmark and
// the fuzz seeds: laid out as the library lays them out (a page per bucket,
// overflow pages after the last bucket, big pairs over a chain of pages) but
// without its hash function, so that a test puts a pair in the bucket it
// wants. The independent writer is libdb1 (tests/db185/); this one makes
// the hand-made and the very large files.
#ifndef VESKA_TESTS_DB_HASH_BUILDER_H_
#define VESKA_TESTS_DB_HASH_BUILDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska::testing_support {

using DbBytes = std::vector<unsigned char>;

inline DbBytes db_bytes(std::string_view text) {
  return DbBytes(text.begin(), text.end());
}

inline void db_put32(DbBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}

// The key of a cached object; `md5` empty or 16 bytes (a POST request).
inline DbBytes db_object_key(std::string_view url, std::string_view md5 = {}) {
  DbBytes key;
  const auto url_length = static_cast<std::uint32_t>(url.size() + 1);
  db_put32(key, url_length + 12 + static_cast<std::uint32_t>(md5.size()));
  db_put32(key, url_length);
  key.insert(key.end(), url.begin(), url.end());
  key.push_back(0);
  db_put32(key, static_cast<std::uint32_t>(md5.size()));
  key.insert(key.end(), md5.begin(), md5.end());
  return key;
}

// What a value holds that the reader returns; the rest is zero.
struct DbObject {
  int version = 3;
  std::uint32_t last_accessed = 0;
  std::optional<std::string> file_name{};  // absent: no name
  bool relative = true;
  std::optional<std::string> content_type{};  // absent: none
  std::string certificate{};                  // versions 3 and 4
  std::string security_info{};                // version 5
  std::size_t padding = 0;                    // zero bytes at the end
};

inline void db_put_text(DbBytes& out, const std::optional<std::string>& s) {
  if (!s) {
    db_put32(out, 0);
    return;
  }
  db_put32(out, static_cast<std::uint32_t>(s->size() + 1));
  out.insert(out.end(), s->begin(), s->end());
  out.push_back(0);
}

inline void db_put_blob(DbBytes& out, std::string_view b) {
  db_put32(out, static_cast<std::uint32_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}

inline DbBytes db_object_value(const DbObject& o) {
  DbBytes v;
  db_put32(v, 0);  // total size, set at the end
  db_put32(v, static_cast<std::uint32_t>(o.version));
  db_put32(v, 0);  // last modified
  db_put32(v, o.last_accessed);
  db_put32(v, 0);    // expires
  db_put32(v, 100);  // content length
  v.push_back(0);    // is-netsite
  db_put32(v, 0);    // lock date
  db_put_text(v, o.file_name);
  db_put32(v,
           o.file_name ? static_cast<std::uint32_t>(o.file_name->size()) : 0);
  v.push_back(o.relative ? 1 : 0);
  db_put32(v, o.certificate.empty() && o.security_info.empty() ? 0 : 1);
  if (o.version == 5) {
    db_put_blob(v, o.security_info);
  } else {
    db_put32(v, 128);  // key size
    db_put32(v, 40);   // secret key size
    db_put_blob(v, "RC4");
    db_put_blob(v, o.certificate);
  }
  db_put32(v, 0);                // method
  db_put_text(v, std::nullopt);  // post headers
  db_put_text(v, o.content_type);
  db_put_text(v, std::nullopt);  // content encoding
  db_put_text(v, std::nullopt);  // charset
  v.push_back(0);                // incomplete-file flag
  db_put32(v, 100);              // real content length
  if (o.version == 5) db_put_text(v, std::string("http://services.example/"));
  v.insert(v.end(), o.padding, 0);
  const auto total = static_cast<std::uint32_t>(v.size());
  for (int i = 0; i < 4; ++i) {
    v[static_cast<std::size_t>(i)] =
        static_cast<unsigned char>(total >> (8 * i));
  }
  return v;
}

class DbHashBuilder {
 public:
  // `buckets` a power of two; `little` pages in lorder 1234.
  DbHashBuilder(std::uint32_t page_size, bool little, std::uint32_t buckets)
      : page_size_(page_size), little_(little), buckets_(buckets) {
    while ((std::uint32_t{1} << split_) < buckets) ++split_;
    hdrpages_ = (std::max<std::uint32_t>(512, 260) - 1) / page_size + 1;
    for (std::uint32_t b = 0; b < buckets; ++b) {
      pages_.emplace_back(page_size);
      last_.push_back(b);
    }
  }

  std::uint32_t header_pages() const { return hdrpages_; }
  std::uint32_t bucket_page(std::uint32_t bucket) const {
    return hdrpages_ + bucket;
  }

  // Puts a pair at the end of `bucket`'s chain, as the library does: on the
  // chain's last page when it fits with room left for a link, else on a new
  // overflow page, as a big pair when it fits on no page.
  void add(std::uint32_t bucket, const DbBytes& key, const DbBytes& value) {
    ++pairs_;
    std::size_t at = last_[bucket];
    const std::size_t size = key.size() + value.size() + 4;
    if (!pages_[at].big && size + 4 <= pages_[at].free()) {
      pages_[at].put(key, value);
      return;
    }
    std::size_t page = link_new(at);
    if (size + 4 <= pages_[page].free()) {
      pages_[page].put(key, value);
      last_[bucket] = page;
      return;
    }
    last_[bucket] = put_big(page, key, value);
  }

  DbBytes build() const {
    DbBytes file(std::size_t{page_size_} * (hdrpages_ + pages_.size()));
    auto be32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) {
        file[at + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(v >> (24 - 8 * i));
      }
    };
    std::uint32_t shift = 0;
    while ((std::uint32_t{1} << shift) < page_size_) ++shift;
    const auto overflow = static_cast<std::uint32_t>(pages_.size() - buckets_);
    const std::uint32_t fields[17] = {0x061561,
                                      2,
                                      little_ ? 1234u : 4321u,
                                      page_size_,
                                      shift,
                                      256,
                                      256,
                                      8,
                                      split_,
                                      0,
                                      buckets_ - 1,
                                      2 * buckets_ - 1,
                                      buckets_ - 1,
                                      65536,
                                      static_cast<std::uint32_t>(pairs_),
                                      hdrpages_,
                                      0};
    for (std::size_t i = 0; i < 17; ++i) be32(4 * i, fields[i]);
    for (std::uint32_t i = split_; i < 32; ++i) be32(68 + 4 * i, overflow);
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = pages_[p];
      const std::size_t base = (hdrpages_ + p) * page_size_;
      std::copy(page.bytes.begin(), page.bytes.end(),
                file.begin() + static_cast<std::ptrdiff_t>(base));
      std::vector<std::uint16_t> words;
      words.push_back(static_cast<std::uint16_t>(page.entries.size()));
      words.insert(words.end(), page.entries.begin(), page.entries.end());
      words.push_back(static_cast<std::uint16_t>(page.free()));
      words.push_back(static_cast<std::uint16_t>(page.off));
      for (std::size_t i = 0; i < words.size(); ++i) {
        put_word(file, base + 2 * i, words[i], little_);
      }
    }
    return file;
  }

  static void put_word(DbBytes& file, std::size_t at, std::uint16_t v,
                       bool little) {
    file[at] = static_cast<unsigned char>(little ? v : v >> 8);
    file[at + 1] = static_cast<unsigned char>(little ? v >> 8 : v);
  }
  // Word `i` of page `page` of a built file (for a fixture to break it).
  void set_word(DbBytes& file, std::uint32_t page, std::uint32_t i,
                std::uint16_t v) const {
    put_word(file, std::size_t{page} * page_size_ + 2 * i, v, little_);
  }
  std::uint16_t get_word(const DbBytes& file, std::uint32_t page,
                         std::uint32_t i) const {
    const std::size_t at = std::size_t{page} * page_size_ + 2 * i;
    return static_cast<std::uint16_t>(little_ ? file[at] | file[at + 1] << 8
                                              : file[at] << 8 | file[at + 1]);
  }
  // The overflow address of the n-th overflow page (from 1).
  std::uint16_t overflow_address(std::uint32_t n) const {
    return static_cast<std::uint16_t>(split_ << 11 | n);
  }

 private:
  struct Page {
    explicit Page(std::uint32_t size) : bytes(size), off(size) {}
    std::size_t free() const { return off - (entries.size() + 3) * 2; }
    void put(const DbBytes& key, const DbBytes& value) {
      off -= key.size();
      std::copy(key.begin(), key.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(off));
      entries.push_back(static_cast<std::uint16_t>(off));
      off -= value.size();
      std::copy(value.begin(), value.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(off));
      entries.push_back(static_cast<std::uint16_t>(off));
    }
    // A piece of a big pair ends at the page end and starts the page.
    void piece(const unsigned char* from, std::size_t n) {
      off -= n;
      std::copy(from, from + n,
                bytes.begin() + static_cast<std::ptrdiff_t>(off));
    }
    DbBytes bytes;
    std::vector<std::uint16_t> entries;
    std::size_t off;
    bool big = false;  // holds a piece of a big pair
  };

  std::size_t link_new(std::size_t from) {
    const auto n = static_cast<std::uint32_t>(pages_.size() - buckets_ + 1);
    if (n > 0x7FF) std::abort();  // one split point holds 2047 pages
    pages_.emplace_back(page_size_);
    pages_[from].entries.push_back(overflow_address(n));
    pages_[from].entries.push_back(0);
    return pages_.size() - 1;
  }

  // Returns the page that ends the chain after the pair.
  std::size_t put_big(std::size_t at, const DbBytes& key,
                      const DbBytes& value) {
    std::size_t k = 0, d = 0;
    for (;;) {  // the key: pieces until it ends
      Page& page = pages_[at];
      page.big = true;
      const std::size_t move = std::min(page.free() - 8, key.size() - k);
      page.piece(key.data() + k, move);
      k += move;
      page.entries = {static_cast<std::uint16_t>(page.off), 1};
      const std::size_t next = link_new(at);
      Page& here = pages_[at];  // link_new may move the pages
      if (k < key.size()) {
        at = next;
        continue;
      }
      const std::size_t room = here.free();
      if (room == 0) {
        here.entries[1] = 2;  // FULL_KEY: the data starts on the next page
        at = next;
        break;
      }
      // FULL_KEY_DATA: the data starts here; whole when a byte stays free.
      std::size_t n = std::min(room, value.size());
      if (n == room && n == value.size()) --n;
      const auto key_off = here.entries[0];
      here.piece(value.data(), n);
      d = n;
      here.entries = {key_off, 3, here.entries[2],
                      static_cast<std::uint16_t>(here.off)};
      at = next;
      if (d == value.size()) return next;  // an empty page goes on
      break;
    }
    for (;;) {  // the data
      Page& page = pages_[at];
      page.big = true;
      std::size_t n = std::min(page.free() - 8, value.size() - d);
      page.piece(value.data() + d, n);
      d += n;
      page.entries = {static_cast<std::uint16_t>(page.off),
                      static_cast<std::uint16_t>(d < value.size() ? 2 : 3)};
      if (d == value.size()) return at;
      at = link_new(at);
    }
  }

  std::uint32_t page_size_;
  bool little_;
  std::uint32_t buckets_;
  std::uint32_t split_ = 0;
  std::uint32_t hdrpages_ = 1;
  std::size_t pairs_ = 0;
  std::vector<Page> pages_;        // bucket pages, then overflow pages
  std::vector<std::size_t> last_;  // the last page of each bucket's chain
};

}  // namespace veska::testing_support
#endif  // VESKA_TESTS_DB_HASH_BUILDER_H_
