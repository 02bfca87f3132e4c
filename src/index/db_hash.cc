// The DB 1.85 hash reader: header, bucket pages, overflow chains, big pairs.
#include "index/db_hash.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/coding.h"

namespace veska::index {
namespace {

constexpr std::uint32_t kMagic = 0x061561;
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kSplitPoints = 32;
// 17 int32 fields, spares[32] (int32), bitmaps[32] (uint16).
constexpr std::size_t kHeaderSize =
    std::size_t{17} * 4 + kSplitPoints * 4 + kSplitPoints * 2;
constexpr std::uint32_t kMinPageSize = 64;
constexpr std::uint32_t kMaxPageSize = 65536;

// The second word of an entry: below kRealKey a marker, else a data offset.
constexpr std::uint16_t kOverflowPage = 0;
constexpr std::uint16_t kPartialKey = 1;
constexpr std::uint16_t kFullKey = 2;
constexpr std::uint16_t kFullKeyData = 3;
constexpr std::uint16_t kRealKey = 4;

// An overflow address: a split point in the top 5 bits, a page in the rest.
constexpr unsigned kSplitShift = 11;
constexpr std::uint16_t kSplitMask = 0x7FF;

struct Header {
  std::uint32_t lorder = 0;
  std::uint32_t bsize = 0;
  std::uint32_t bshift = 0;
  std::int32_t max_bucket = 0;
  std::int32_t nkeys = 0;
  std::uint32_t hdrpages = 0;
  std::array<std::int32_t, kSplitPoints> spares{};
  std::array<std::uint16_t, kSplitPoints> bitmaps{};
};

// Fills `header` from `file`; the reason when it is unusable.
std::optional<std::string> read_header(std::span<const unsigned char> file,
                                       Header& header) {
  if (file.size() < kHeaderSize) return "the file ends inside the header";
  header.lorder = platform::load_be32(file, 8);
  header.bsize = platform::load_be32(file, 12);
  header.bshift = platform::load_be32(file, 16);
  header.max_bucket = static_cast<std::int32_t>(platform::load_be32(file, 40));
  header.nkeys = static_cast<std::int32_t>(platform::load_be32(file, 56));
  header.hdrpages = platform::load_be32(file, 60);
  for (std::size_t i = 0; i < kSplitPoints; ++i) {
    header.spares[i] =
        static_cast<std::int32_t>(platform::load_be32(file, 68 + 4 * i));
    std::size_t at = 68 + 4 * kSplitPoints + 2 * i;
    header.bitmaps[i] =
        static_cast<std::uint16_t>(std::uint32_t{file[at]} << 8 | file[at + 1]);
  }
  if (header.lorder != 1234 && header.lorder != 4321) {
    return "byte order " + std::to_string(header.lorder) +
           " is neither 1234 nor 4321";
  }
  if (header.bsize < kMinPageSize || header.bsize > kMaxPageSize ||
      (header.bsize & (header.bsize - 1)) != 0 || header.bshift >= 32 ||
      (std::uint32_t{1} << header.bshift) != header.bsize) {
    return "page size " + std::to_string(header.bsize) + " (shift " +
           std::to_string(header.bshift) + ") is not a power of two from " +
           std::to_string(kMinPageSize) + " to " + std::to_string(kMaxPageSize);
  }
  if (header.hdrpages == 0 || header.hdrpages > (1u << 20)) {
    return "header pages " + std::to_string(header.hdrpages) + " out of range";
  }
  if (header.max_bucket < 0) {
    return "highest bucket " + std::to_string(header.max_bucket) +
           " is negative";
  }
  return std::nullopt;
}

class Walker {
 public:
  Walker(std::span<const unsigned char> file, const Header& header,
         const std::function<void(const DbPairView&)>& fn, DbHash& out)
      : file_(file),
        header_(header),
        bsize_(header.bsize),
        little_(header.lorder == 1234),
        page_count_((file.size() + header.bsize - 1) >> header.bshift),
        state_(page_count_, kFree),
        fn_(fn),
        out_(out) {}

  void walk();

 private:
  enum PageState : unsigned char { kFree, kRead, kBitmap };

  // A page in the file: its bytes there (fewer than a page when the file
  // ends inside it) and its entry count.
  struct Page {
    std::uint32_t number = 0;
    std::span<const unsigned char> bytes;
    std::uint32_t count = 0;
  };
  // Where reading goes on: the entry `index` of `page`, whose next key ends
  // at `end`.
  struct Cursor {
    Page page;
    std::uint32_t index = 1;
    std::uint32_t end = 0;
  };

  std::uint16_t word(const Page& page, std::uint32_t i) const {
    const std::size_t at = std::size_t{i} * 2;
    if (at + 2 > page.bytes.size()) return 0;
    const unsigned lo = little_ ? page.bytes[at] : page.bytes[at + 1];
    const unsigned hi = little_ ? page.bytes[at + 1] : page.bytes[at];
    return static_cast<std::uint16_t>(hi << 8 | lo);
  }

  void problem(std::string line) {
    if (out_.problems.size() < kMaxProblemLines) {
      out_.problems.push_back(std::move(line));
    } else {
      ++more_problems_;
    }
  }
  void problem(std::uint64_t page, std::string_view what) {
    problem("page " + std::to_string(page) + ": " + std::string(what));
  }

  // The page of bucket `b` (b + hdrpages + spares[ceil_log2(b + 1) - 1]),
  // or of the buckets of split point `split`: the same offset for all.
  std::int64_t split_offset(std::size_t split) const {
    return std::int64_t{header_.hdrpages} +
           (split == 0 ? 0 : std::int64_t{header_.spares[split - 1]});
  }
  std::optional<std::uint64_t> overflow_page(std::uint16_t address) const {
    const std::uint16_t n = address & kSplitMask;
    const std::size_t split = address >> kSplitShift;
    if (n == 0) return std::nullopt;  // pages of a split point count from 1
    const std::int64_t last_bucket = (std::int64_t{1} << split) - 1;
    const std::int64_t page = last_bucket + split_offset(split) + n;
    if (page < std::int64_t{header_.hdrpages}) return std::nullopt;
    return static_cast<std::uint64_t>(page);
  }

  std::optional<Page> enter(std::uint64_t number, bool by_link,
                            std::uint32_t from);
  std::optional<Cursor> follow(std::uint16_t address, std::uint32_t from);
  std::optional<Cursor> read_entries(const Cursor& at);
  std::optional<Cursor> skip_rest(const Page& page, std::uint32_t index);
  std::optional<Cursor> read_big_pair(const Page& first);
  void add_pair(const Page& page, std::uint32_t key, std::uint32_t data,
                std::uint32_t end);

  std::span<const unsigned char> file_;
  const Header& header_;
  const std::uint32_t bsize_;
  const bool little_;
  const std::size_t page_count_;
  std::vector<PageState> state_;
  std::size_t more_problems_ = 0;
  std::uint32_t bucket_ = 0;                        // the bucket being read
  std::size_t pairs_ = 0;                           // pairs handed to fn_
  std::vector<unsigned char> big_key_, big_value_;  // a big pair's pieces
  const std::function<void(const DbPairView&)>& fn_;
  DbHash& out_;
};

// Marks page `number` read and returns it, or names why it is not read: a
// second visit, a bitmap, past the end (a link there means the file lost
// pages), an entry table that does not fit.
std::optional<Walker::Page> Walker::enter(std::uint64_t number, bool by_link,
                                          std::uint32_t from) {
  if (number >= page_count_) {
    if (by_link) {
      problem(from, "links to page " + std::to_string(number) +
                        ", past the end of the file");
    }
    return std::nullopt;
  }
  if (state_[number] == kRead) {
    problem(number, by_link ? "linked to a second time (from page " +
                                  std::to_string(from) + ")"
                            : "holds a bucket but was read before");
    return std::nullopt;
  }
  if (state_[number] == kBitmap && by_link) {
    problem(from,
            "links to page " + std::to_string(number) + ", a free-page bitmap");
    return std::nullopt;
  }
  state_[number] = kRead;
  Page page;
  page.number = static_cast<std::uint32_t>(number);
  const std::size_t offset = static_cast<std::size_t>(number) * bsize_;
  page.bytes = file_.subspan(
      offset, std::min<std::size_t>(bsize_, file_.size() - offset));
  if (page.bytes.size() < bsize_) {
    problem(number, "cut short by the end of the file");
  }
  page.count = word(page, 0);
  // The entries, then the free byte count and the free space offset.
  const std::size_t table = (std::size_t{page.count} + 3) * 2;
  if (page.count % 2 != 0 || table > bsize_ || table > page.bytes.size()) {
    ++out_.unreadable_pages;
    problem(number, "entry table of " + std::to_string(page.count) +
                        " words does not fit");
    return std::nullopt;
  }
  return page;
}

std::optional<Walker::Cursor> Walker::follow(std::uint16_t address,
                                             std::uint32_t from) {
  std::optional<std::uint64_t> number = overflow_page(address);
  if (!number) {
    problem(from,
            "overflow address " + std::to_string(address) + " names no page");
    return std::nullopt;
  }
  std::optional<Page> page = enter(*number, true, from);
  if (!page) return std::nullopt;
  return Cursor{*page, 1, bsize_};
}

void Walker::add_pair(const Page& page, std::uint32_t key, std::uint32_t data,
                      std::uint32_t end) {
  if (end > page.bytes.size()) {
    ++out_.unreadable_pairs;
    problem(page.number, "a pair runs past the end of the file");
    return;
  }
  ++pairs_;
  fn_(DbPairView{page.bytes.subspan(key, end - key),
                 page.bytes.subspan(data, key - data), page.number, bucket_});
}

// Reads the entries of `at.page` from `at.index` on; where the chain goes on.
std::optional<Walker::Cursor> Walker::read_entries(const Cursor& at) {
  const Page& page = at.page;
  const std::uint32_t n = page.count;
  const std::uint32_t floor = (n + 3) * 2;
  std::uint32_t end = at.end;
  for (std::uint32_t i = at.index; i + 1 <= n; i += 2) {
    const std::uint16_t key = word(page, i);
    const std::uint16_t data = word(page, i + 1);
    if (data == kOverflowPage) {
      if (i + 1 != n) problem(page.number, "entries after the overflow link");
      return follow(key, page.number);
    }
    if (data < kRealKey) {
      // A big pair always starts a page of its own.
      if (i == 1) return read_big_pair(page);
      ++out_.unreadable_pairs;
      problem(page.number, "a big pair's marker after other entries");
      return skip_rest(page, i + 2);
    }
    if (floor <= data && data <= key && key <= end) {
      add_pair(page, key, data, end);
      end = data;
      continue;
    }
    ++out_.unreadable_pairs;
    problem(page.number, "entry offsets out of order");
    // The next key ends where this data begins, if that much is sound.
    if (floor <= data && data <= end) {
      end = data;
    } else {
      return skip_rest(page, i + 2);
    }
  }
  return std::nullopt;
}

// Counts the pairs from `index` on as unreadable; the chain still goes on
// when the page ends with an overflow link.
std::optional<Walker::Cursor> Walker::skip_rest(const Page& page,
                                                std::uint32_t index) {
  const std::uint32_t n = page.count;
  const bool linked = n >= 2 && word(page, n) == kOverflowPage;
  for (std::uint32_t i = index; i + 1 <= n; i += 2) {
    if (!(linked && i + 1 == n)) ++out_.unreadable_pairs;
  }
  if (!linked) return std::nullopt;
  return follow(word(page, n - 1), page.number);
}

// A big pair: a chain of pages, each holding a piece at [word 1, page end)
// with a marker in word 2; the key comes first, then the data.
std::optional<Walker::Cursor> Walker::read_big_pair(const Page& first) {
  big_key_.clear();
  big_value_.clear();
  bool in_key = true;
  Page page = first;
  auto broken = [&](std::string_view why) -> std::optional<Cursor> {
    ++out_.unreadable_pairs;
    problem(page.number, "big pair from page " + std::to_string(first.number) +
                             " broken: " + std::string(why));
    return std::nullopt;
  };
  auto emit = [&] {
    ++pairs_;
    fn_(DbPairView{big_key_, big_value_, first.number, bucket_});
  };
  auto done = [&](Cursor next) -> std::optional<Cursor> {
    emit();
    return next;
  };
  auto append = [&](std::vector<unsigned char>& to, std::uint32_t from,
                    std::uint32_t end) {
    to.insert(to.end(), page.bytes.begin() + from, page.bytes.begin() + end);
  };
  // Set when the data may be whole already, so that the page reached need
  // hold no piece of it: after a key page without data, and after a key
  // page whose data filled it to the last byte.
  bool may_end = false;
  for (;;) {
    const std::uint32_t n = page.count;
    const std::uint16_t offset = word(page, 1);
    const std::uint16_t marker = n >= 2 ? word(page, 2) : kOverflowPage;
    if (marker == kOverflowPage || marker >= kRealKey) {
      if (may_end) return done(Cursor{page, 1, bsize_});
      return broken(in_key ? "the key breaks off" : "the data breaks off");
    }
    may_end = false;
    if (marker == kPartialKey && !in_key) return broken("a key piece in data");
    if (offset < (n + 3) * 2 || offset > bsize_) {
      return broken("piece offset out of range");
    }
    if (bsize_ > page.bytes.size()) {
      return broken("runs past the end of the file");
    }
    append(in_key ? big_key_ : big_value_, offset, bsize_);
    const bool linked = n >= 4 && word(page, 4) == kOverflowPage;
    if (marker == kFullKeyData) {
      // The last piece of the data, or of a key without data: entries of
      // the bucket may follow on this page.
      if (!in_key || linked || n < 4) return done(Cursor{page, 3, offset});
      // The key ends here and the data starts here: its offset in word 4,
      // the next page in word 3. With free bytes left the data is whole.
      in_key = false;
      const std::uint16_t data = word(page, 4);
      if (data < (n + 3) * 2 || data > offset) {
        return broken("data offset out of range");
      }
      append(big_value_, data, offset);
      if (word(page, n + 1) != 0) {
        emit();
        return follow(word(page, 3), page.number);
      }
      may_end = true;
    } else {
      if (marker == kFullKey && in_key) {
        in_key = false;
        may_end = true;
      }
      if (!linked) return broken("no link to the next piece");
    }
    std::optional<Cursor> next = follow(word(page, 3), page.number);
    if (!next) return broken("the next piece is lost");
    page = next->page;
  }
}

void Walker::walk() {
  // Overflow links never lead to a bitmap page; buckets are read anyway.
  for (std::uint16_t address : header_.bitmaps) {
    if (address == 0) continue;
    std::optional<std::uint64_t> page = overflow_page(address);
    if (page && *page < page_count_) state_[*page] = kBitmap;
  }
  const auto max_bucket = static_cast<std::uint64_t>(header_.max_bucket);
  // The buckets of split point s (from 2^(s-1) to 2^s - 1, bucket 0 alone
  // at s = 0) lie on consecutive pages; those past the end of the file were
  // never written and hold nothing.
  for (std::size_t split = 0; split < kSplitPoints; ++split) {
    const std::uint64_t low = split == 0 ? 0 : std::uint64_t{1} << (split - 1);
    if (low > max_bucket) break;
    const std::uint64_t high =
        std::min(max_bucket, (std::uint64_t{1} << split) - 1);
    const std::int64_t offset = split_offset(split);
    const auto first_page = static_cast<std::int64_t>(header_.hdrpages);
    const auto pages = static_cast<std::int64_t>(page_count_);
    const std::int64_t from =
        std::max(static_cast<std::int64_t>(low), first_page - offset);
    const std::int64_t to =
        std::min(static_cast<std::int64_t>(high), pages - 1 - offset);
    if (static_cast<std::int64_t>(low) + offset < first_page) {
      problem("header: spares[" + std::to_string(split - 1) +
              "] puts buckets on the header");
    }
    for (std::int64_t bucket = from; bucket <= to; ++bucket) {
      std::optional<Page> page =
          enter(static_cast<std::uint64_t>(bucket + offset), false, 0);
      if (!page) continue;
      bucket_ = static_cast<std::uint32_t>(bucket);
      std::optional<Cursor> at = Cursor{*page, 1, bsize_};
      while (at) at = read_entries(*at);
    }
  }
  const std::size_t found = pairs_ + out_.unreadable_pairs;
  if (header_.nkeys > 0 && found < static_cast<std::size_t>(header_.nkeys)) {
    problem("header: counts " + std::to_string(header_.nkeys) +
            " pairs, the pages hold " + std::to_string(found));
  }
  if (more_problems_ > 0) {
    out_.problems.push_back("and " + std::to_string(more_problems_) +
                            " more problems");
  }
}

}  // namespace

bool is_db_hash(std::span<const unsigned char> file) {
  return file.size() >= 8 && platform::load_be32(file, 0) == kMagic &&
         platform::load_be32(file, 4) == kVersion;
}

DbHash walk_db_hash(std::span<const unsigned char> file,
                    const std::function<void(const DbPairView&)>& fn) {
  DbHash out;
  if (!is_db_hash(file)) {
    out.error = DbHashError::kNotDbHash;
    out.problems.push_back("header: no DB 1.85 hash magic and version");
    return out;
  }
  Header header;
  if (std::optional<std::string> why = read_header(file, header)) {
    out.error = DbHashError::kBadHeader;
    out.problems.push_back("header: " + *why);
    return out;
  }
  out.page_size = header.bsize;
  out.big_endian_pages = header.lorder == 4321;
  Walker(file, header, fn, out).walk();
  return out;
}

DbHash read_db_hash(std::span<const unsigned char> file) {
  std::vector<DbPair> pairs;
  DbHash out = walk_db_hash(file, [&](const DbPairView& p) {
    pairs.push_back(DbPair{{p.key.begin(), p.key.end()},
                           {p.value.begin(), p.value.end()},
                           p.page,
                           p.bucket});
  });
  out.pairs = std::move(pairs);
  return out;
}

}  // namespace veska::index
