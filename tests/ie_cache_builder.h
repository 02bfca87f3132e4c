// Small index.dat files of our own (Internet Explorer 4 to 9), for the unit
// tests, the oracle fixtures, the benchmark and the fuzz seeds: a header
// with its folder table and bitmap, a chain of hash tables listing the
// records, then URL, REDR and LEAK records on 128-byte blocks, and URL
// records in blocks the bitmap leaves free. The independent writer is
// Wine's WinINet (examples/ie-cache); libmsiecf reads both (tests/ie/).
#ifndef VESKA_TESTS_IE_CACHE_BUILDER_H_
#define VESKA_TESTS_IE_CACHE_BUILDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska::testing_support {

using IeBytes = std::vector<unsigned char>;

inline constexpr std::size_t kIeFirstBlock = 0x4000;
inline constexpr std::size_t kIeBlockSize = 128;

// Seconds since 1970 as a FILETIME.
inline std::uint64_t ie_filetime(std::int64_t seconds) {
  return static_cast<std::uint64_t>(seconds + 11644473600) * 10000000;
}

inline void ie_put32(IeBytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) {
    b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
inline void ie_put64(IeBytes& b, std::size_t at, std::uint64_t v) {
  ie_put32(b, at, static_cast<std::uint32_t>(v));
  ie_put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint32_t ie_get32(const IeBytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
         std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}

// What a URL (or LEAK) record holds.
struct IeUrl {
  std::string url;
  std::string file_name{};  // empty: no file name (offset 0)
  std::uint8_t folder_index = 0;
  std::uint64_t modified = 0;  // FILETIME
  std::uint64_t accessed = 0;  // FILETIME
  std::string headers{};       // stored as given; empty: none
  std::uint64_t file_size = 0;
};

class IeCacheBuilder {
 public:
  // `v47` the layout of version 4.7, else 5.2; `table_entries` the entries
  // a hash table takes before the next one is started (at most 510).
  explicit IeCacheBuilder(bool v47 = false, std::size_t table_entries = 510)
      : v47_(v47), table_entries_(table_entries) {}

  void add_folder(std::string name) { folders_.push_back(std::move(name)); }

  // Each returns the record's number, for offset().
  std::size_t add_url(const IeUrl& url) { return add(Kind::url, url, {}); }
  std::size_t add_leak(const IeUrl& url) { return add(Kind::leak, url, {}); }
  // A URL record in blocks the bitmap leaves free, listed by no table.
  std::size_t add_free_url(const IeUrl& url) {
    return add(Kind::free_url, url, {});
  }
  // A REDR record whose hash entry names the hash entry of URL record
  // `target` (none: 0).
  std::size_t add_redirect(std::string url, std::optional<std::size_t> target) {
    IeUrl u;
    u.url = std::move(url);
    return add(Kind::redirect, u, target);
  }

  std::size_t offset(std::size_t record) const {
    return kIeFirstBlock +
           (first_record_block() + records_[record].block) * kIeBlockSize;
  }
  std::size_t table_offset(std::size_t table) const {
    return kIeFirstBlock + table * kTableBlocks * kIeBlockSize;
  }
  std::size_t tables() const {
    const std::size_t listed = entries();
    return listed == 0 ? 1 : (listed + table_entries_ - 1) / table_entries_;
  }

  IeBytes build() const {
    const std::size_t blocks = first_record_block() + record_blocks_;
    IeBytes file(kIeFirstBlock + blocks * kIeBlockSize);
    const std::string_view signature =
        v47_ ? "Client UrlCache MMF Ver 4.7" : "Client UrlCache MMF Ver 5.2";
    std::copy(signature.begin(), signature.end(), file.begin());
    ie_put32(file, 28, static_cast<std::uint32_t>(file.size()));
    ie_put32(file, 32, static_cast<std::uint32_t>(table_offset(0)));
    ie_put32(file, 36, static_cast<std::uint32_t>(blocks));
    ie_put32(file, 72, static_cast<std::uint32_t>(folders_.size()));
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      const std::size_t at = 76 + 12 * i;
      ie_put32(file, at, 1);
      std::copy_n(folders_[i].begin(),
                  std::min<std::size_t>(8, folders_[i].size()),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    std::size_t allocated = 0;
    auto allocate = [&](std::size_t block, std::size_t count) {
      for (std::size_t b = block; b < block + count; ++b) {
        file[0x250 + b / 8] |= static_cast<unsigned char>(1U << (b % 8));
      }
      allocated += count;
    };
    // The hash tables, chained; unused entries as the browser leaves them.
    const std::uint32_t unused = v47_ ? 0x0badf00d : 0xdeadbeef;
    for (std::size_t t = 0; t < tables(); ++t) {
      const std::size_t at = table_offset(t);
      std::copy_n("HASH", 4, file.begin() + static_cast<std::ptrdiff_t>(at));
      ie_put32(file, at + 4, kTableBlocks);
      ie_put32(file, at + 8,
               t + 1 < tables()
                   ? static_cast<std::uint32_t>(table_offset(t + 1))
                   : 0);
      ie_put32(file, at + 12, static_cast<std::uint32_t>(t));
      for (std::size_t e = at + 16; e + 8 <= at + kTableBlocks * kIeBlockSize;
           e += 8) {
        ie_put32(file, e, unused);
        ie_put32(file, e + 4, unused);
      }
      allocate(t * kTableBlocks, kTableBlocks);
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      const std::size_t at = offset(i);
      write_record(file, at, r);
      if (r.kind != Kind::free_url) {
        allocate(first_record_block() + r.block, r.blocks);
      }
      if (r.entry) {
        const std::size_t e = entry_offset(*r.entry);
        ie_put32(file, e,
                 hash_of(r.fields.url) | (r.kind == Kind::redirect ? 5U : 0U));
        ie_put32(file, e + 4, static_cast<std::uint32_t>(at));
      }
    }
    ie_put32(file, 40, static_cast<std::uint32_t>(allocated));
    return file;
  }

 private:
  enum class Kind { url, leak, free_url, redirect };
  static constexpr std::size_t kTableBlocks = 32;
  static constexpr std::size_t kUrlAt = 104;

  struct Record {
    Kind kind;
    IeUrl fields;
    std::optional<std::size_t> target;  // a redirect's URL record
    std::optional<std::size_t> entry;   // its hash entry, in chain order
    std::size_t block = 0;              // from the first record block
    std::size_t blocks = 0;
    std::size_t name_at = 0, headers_at = 0;
  };

  static std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }
  static std::uint32_t hash_of(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & ~std::uint32_t{0x3F};  // the low bits are flags
  }

  std::size_t entries() const { return entries_; }
  // Tables come first, so their count must be known: room for what the
  // caller added when build() runs (records placed after them).
  std::size_t first_record_block() const { return tables() * kTableBlocks; }
  std::size_t entry_offset(std::size_t entry) const {
    return table_offset(entry / table_entries_) + 16 +
           (entry % table_entries_) * 8;
  }

  std::size_t add(Kind kind, const IeUrl& fields,
                  std::optional<std::size_t> target) {
    Record r{kind, fields, target, std::nullopt};
    if (kind != Kind::free_url) r.entry = entries_++;
    std::size_t size = 0;
    if (kind == Kind::redirect) {
      size = 16 + fields.url.size() + 1;
    } else {
      size = align4(kUrlAt + fields.url.size() + 1);
      if (!fields.file_name.empty()) {
        r.name_at = size;
        size = align4(size + fields.file_name.size() + 1);
      }
      if (!fields.headers.empty()) {
        r.headers_at = size;
        size += fields.headers.size();
      }
    }
    r.blocks = (size + kIeBlockSize - 1) / kIeBlockSize;
    r.block = record_blocks_;
    record_blocks_ += r.blocks;
    records_.push_back(std::move(r));
    return records_.size() - 1;
  }

  void write_record(IeBytes& file, std::size_t at, const Record& r) const {
    const IeUrl& f = r.fields;
    const char* tag = r.kind == Kind::redirect ? "REDR"
                      : r.kind == Kind::leak   ? "LEAK"
                                               : "URL ";
    std::copy_n(tag, 4, file.begin() + static_cast<std::ptrdiff_t>(at));
    ie_put32(file, at + 4, static_cast<std::uint32_t>(r.blocks));
    auto put_text = [&](std::size_t off, std::string_view s) {
      std::copy(s.begin(), s.end(),
                file.begin() + static_cast<std::ptrdiff_t>(at + off));
    };
    if (r.kind == Kind::redirect) {
      if (r.target) {
        const Record& t = records_[*r.target];
        ie_put32(file, at + 8,
                 static_cast<std::uint32_t>(entry_offset(*t.entry)));
        ie_put32(file, at + 12, hash_of(t.fields.url));
      }
      put_text(16, f.url);
      return;
    }
    ie_put64(file, at + 8, f.modified);
    ie_put64(file, at + 16, f.accessed);
    // url, folder, name, flags, headers, size: 4.7 keeps them 4 bytes on.
    const std::size_t shift = v47_ ? 4 : 0;
    if (v47_) {
      ie_put32(file, at + 32, static_cast<std::uint32_t>(f.file_size));
    } else {
      ie_put64(file, at + 32, f.file_size);
    }
    ie_put32(file, at + 52 + shift, kUrlAt);
    file[at + 56 + shift] = f.folder_index;
    ie_put32(file, at + 60 + shift, static_cast<std::uint32_t>(r.name_at));
    ie_put32(file, at + 64 + shift, 1);  // NORMAL_CACHE_ENTRY
    ie_put32(file, at + 68 + shift, static_cast<std::uint32_t>(r.headers_at));
    ie_put32(file, at + 72 + shift,
             static_cast<std::uint32_t>(f.headers.size()));
    put_text(kUrlAt, f.url);
    if (r.name_at != 0) put_text(r.name_at, f.file_name);
    if (r.headers_at != 0) put_text(r.headers_at, f.headers);
  }

  bool v47_;
  std::size_t table_entries_;
  std::vector<std::string> folders_;
  std::vector<Record> records_;
  std::size_t record_blocks_ = 0;
  std::size_t entries_ = 0;  // hash entries: the records but free ones
};

}  // namespace veska::testing_support
#endif  // VESKA_TESTS_IE_CACHE_BUILDER_H_
