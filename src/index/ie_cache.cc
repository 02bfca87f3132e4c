// The index.dat reader: header, folder table, allocation bitmap, the
// hash-table chain and the records of the blocks.
#include "index/ie_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "naming/ascii.h"

namespace veska::index {
namespace {

// Turns an index.dat file held in memory into folders, URL records, redirects and problem lines.
// read_ie_cache checks the signature and the header's length first, and Reader relies on that when
// it loads header fields without a check of its own. Reader then works in a fixed order: folders
// before blocks, because URL records look up folder names by index, and redirects before the final
// sort, because their targets are searched by file offset. A broken table or record is reported
// and left out while the rest is still read. The two functions at the end parse the stored
// response headers of one record and need no Reader.
constexpr std::size_t kSignatureSize = 28;
constexpr std::string_view kSignaturePrefix = "Client UrlCache MMF Ver ";
constexpr std::size_t kFolderCountAt = 72;
constexpr std::size_t kFoldersAt = 76;
constexpr std::size_t kFolderEntrySize = 12;
constexpr std::size_t kFolderNameSize = 8;
constexpr std::size_t kMaxFolders = 32;
// 76 + 32 * 12 = 460 bytes. The fixed header fields that Reader loads all lie below this; the
// bitmap lies above it, which is why allocated() checks the file size itself.
constexpr std::size_t kHeaderSize = kFoldersAt + kMaxFolders * kFolderEntrySize;
constexpr std::size_t kBitmapAt = 0x250;
constexpr std::size_t kFirstBlock = 0x4000;
constexpr std::size_t kBlockSize = 128;
// The bitmap ends where the blocks begin: at most this many blocks.
constexpr std::size_t kMaxBlocks = (kFirstBlock - kBitmapAt) * 8;
constexpr std::size_t kHashHeaderSize = 16;
constexpr std::size_t kHashEntrySize = 8;
// FILETIME counts 100 ns from 1601; this many seconds lie before 1970.
constexpr std::int64_t kFiletimeTo1970 = 11644473600;
constexpr std::uint64_t kFiletimePerSecond = 10000000;

// Does no bounds check: the caller makes sure that four bytes lie at `at`. Each byte is widened
// before its shift, because a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
         std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}

std::uint64_t le64(std::span<const unsigned char> b, std::size_t at) {
  return std::uint64_t{le32(b, at)} | std::uint64_t{le32(b, at + 4)} << 32;
}

// Does no bounds check either; the whole tag must lie inside `b`.
bool has_tag(std::span<const unsigned char> b, std::size_t at,
             std::string_view tag) {
  return std::equal(tag.begin(), tag.end(),
                    b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char t, unsigned char c) {
                      return static_cast<unsigned char>(t) == c;
                    });
}

// Drops the fraction of a second. Any input is in range: the quotient stays below 2^41, and a time
// of 0 gives -11644473600.
std::int64_t seconds_since_1970(std::uint64_t filetime) {
  return static_cast<std::int64_t>(filetime / kFiletimePerSecond) -
         kFiletimeTo1970;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// "Visited: user@..." or ":2009010120090102: user@...".
bool has_history_prefix(std::string_view url) {
  if (url.starts_with("Visited:")) return true;
  constexpr std::size_t kDates = 16;
  // The size test comes first so that url[17] exists: the first colon is at 0, the digits of the
  // two dates at 1 to 16, the second colon at 17.
  if (url.size() < kDates + 2 || url[0] != ':' || url[kDates + 1] != ':') {
    return false;
  }
  return std::all_of(url.begin() + 1, url.begin() + 1 + kDates, [](char c) {
    return is_digit(static_cast<unsigned char>(c));
  });
}

// A folder or file name that names one entry of its folder: no separator,
// no control byte, not "." or "..".
bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL counts as a control byte. The cast keeps bytes from 0x80 up from turning negative and
  // passing for control bytes.
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == '/' || b == '\\' || b == ':';
  });
}

// Where each version keeps the fields of a URL record.
struct UrlLayout {
  // The members are byte offsets from the start of a record. At the places for url, file_name and
  // headers stands a 32-bit offset of the text, again from the record's start; at folder stands a
  // single byte.
  std::size_t file_size;
  bool file_size_64;
  std::size_t url;
  std::size_t folder;
  std::size_t file_name;
  std::size_t headers;
  std::size_t headers_size;
};
// The last field read ends at 76 + 4 = 80 bytes, inside one block of 128. A record of at least one
// block therefore has every field, and read_url loads them unchecked.
constexpr UrlLayout kLayout47{32, false, 56, 60, 64, 72, 76};
constexpr UrlLayout kLayout52{32, true, 52, 56, 60, 68, 72};

struct HashTable {
  std::size_t offset = 0;
  std::size_t end = 0;  // the end of its entries, inside the file
};

// Serves one file once: its counters and lists are not reset. It keeps a reference to `out` and a
// view of the file, so both must outlive it, and out.version must be set before it is made.
class Reader {
 public:
  Reader(std::span<const unsigned char> file, IeCache& out)
      : file_(file),
        out_(out),
        layout_(out.version == IeVersion::kV47 ? kLayout47 : kLayout52) {}

  void read();

 private:
  void problem(std::string line) {
    if (out_.problems.size() < kMaxIeProblemLines) {
      out_.problems.push_back(std::move(line));
    } else {
      // read() turns this count into one last line, so a badly damaged file cannot grow the list
      // without limit.
      ++more_problems_;
    }
  }
  void problem(std::size_t block, std::string_view what) {
    problem("block " + std::to_string(block) + ": " + std::string(what));
  }
  void unreadable(std::size_t block, std::string_view what) {
    // Counted even when the line itself no longer fits the list.
    ++out_.unreadable_records;
    problem(block, what);
  }

  bool allocated(std::size_t block) const {
    // One bit for each block, lowest bit first: block 10 is bit 2 of the byte at 592 + 1 = 593. A
    // block whose bit lies past the end of the file counts as free.
    const std::size_t at = kBitmapAt + block / 8;
    return at < file_.size() && (unsigned{file_[at]} >> (block % 8) & 1U) != 0;
  }
  static std::size_t offset_of(std::size_t block) {
    return kFirstBlock + block * kBlockSize;
  }

  void read_folders();
  void read_hash_chain();
  std::size_t count_blocks();
  void walk_blocks(std::size_t blocks);
  void read_url(std::size_t block, std::size_t order,
                std::span<const unsigned char> record);
  void read_redirect(std::size_t block, std::span<const unsigned char> record);
  bool read_text(std::size_t block, std::span<const unsigned char> record,
                 std::size_t at, std::string_view field, std::string& out);
  void resolve_redirects();
  void sort_records();

  std::span<const unsigned char> file_;
  IeCache& out_;
  const UrlLayout& layout_;
  // In chain order until resolve_redirects() sorts them by offset.
  std::vector<HashTable> tables_;
  // The URL records the walk found: block, file order, bytes.
  struct UrlAt {
    std::size_t block;
    std::size_t order;
    std::span<const unsigned char> record;
  };
  std::vector<UrlAt> urls_;
  // The file offset of the hash entry of each redirect, under the same index.
  std::vector<std::uint32_t> redirect_items_;  // beside out_.redirects
  // Kept in full because the records hold whole seconds, which would lose the order of accesses
  // within one second.
  std::vector<std::uint64_t> accessed_;        // FILETIMEs, beside records
  // Counts URL, REDR and LEAK records but no hash tables; the first record gets 1.
  std::size_t order_ = 0;
  std::size_t more_problems_ = 0;
};

void Reader::read_folders() {
  std::uint32_t count = le32(file_, kFolderCountAt);
  if (count > kMaxFolders) {
    problem("header: " + std::to_string(count) + " cache folders, room for " +
            std::to_string(kMaxFolders));
    // Keeps the loop inside the table whose length was checked: entry 31 has its name at 452 to
    // 459, the last bytes of the header.
    count = kMaxFolders;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The name follows the first 4 bytes of an entry, so folder 0 has it at 80.
    const std::size_t at = kFoldersAt + i * kFolderEntrySize + 4;
    std::string name(
        file_.begin() + static_cast<std::ptrdiff_t>(at),
        file_.begin() + static_cast<std::ptrdiff_t>(at + kFolderNameSize));
    if (!is_plain_name(name)) {
      problem("header: cache folder " + std::to_string(i) +
              " has no usable name");
      // The entry stays in the list with an empty name, so that the folders after it keep the
      // index by which records refer to them.
      name.clear();
    }
    out_.folders.push_back(std::move(name));
  }
}

// Follows the chain of hash tables from the header; a table reached a
// second time ends it.
void Reader::read_hash_chain() {
  std::vector<bool> seen;  // by block: the tables reached so far
  std::size_t from = 0;
  bool from_header = true;
  std::uint32_t next = le32(file_, 32);
  // Blames the place that holds the bad link: the header for the first table, later the table read
  // last.
  auto broken = [&](std::string_view why) {
    if (from_header) {
      problem("header: the first hash table " + std::string(why));
    } else {
      problem(from, "the next hash table " + std::string(why));
    }
  };
  while (next != 0) {
    // The lower bound is tested first, because the subtraction would wrap for an offset inside the
    // header.
    if (next < kFirstBlock || (next - kFirstBlock) % kBlockSize != 0) {
      broken("at " + std::to_string(next) + " is not on a block");
      return;
    }
    const std::size_t block = (next - kFirstBlock) / kBlockSize;
    // Must come before the tag test and the loads below, which all stay within these 16 bytes.
    if (std::size_t{next} + kHashHeaderSize > file_.size()) {
      broken("at block " + std::to_string(block) +
             " lies past the end of the file");
      return;
    }
    if (!has_tag(file_, next, "HASH")) {
      broken("at block " + std::to_string(block) + " is no hash table");
      return;
    }
    if (block < seen.size() && seen[block]) {
      broken("at block " + std::to_string(block) +
             " was reached before: the loop is cut");
      return;
    }
    if (block >= seen.size()) seen.resize(block + 1);
    seen[block] = true;
    // In 64 bits, so that a count of up to 2^32 - 1 blocks cannot overflow.
    const std::uint64_t size =
        std::uint64_t{le32(file_, next + 4)} * kBlockSize;
    std::uint64_t end = next + size;
    if (end > file_.size()) {
      problem(block, "the hash table runs past the end of the file");
      // A clipped table is still used for the entries that are there.
      end = file_.size();
    }
    // A table that states 0 blocks ends where it starts, so no entry is ever found in it, but its
    // link is followed.
    tables_.push_back(HashTable{next, static_cast<std::size_t>(end)});
    ++out_.hash_tables;
    from = block;
    from_header = false;
    next = le32(file_, next + 8);
  }
}

// The blocks to walk: as many as the header counts, the bitmap holds and
// the file has.
std::size_t Reader::count_blocks() {
  const std::uint32_t stated_size = le32(file_, 28);
  // Only reported: the bounds below use the real size.
  if (stated_size != file_.size()) {
    problem("header: says " + std::to_string(stated_size) +
            " bytes, the file has " + std::to_string(file_.size()));
  }
  std::size_t blocks = le32(file_, 36);
  if (blocks > kMaxBlocks) {
    problem("header: " + std::to_string(blocks) +
            " blocks, the bitmap has room for " + std::to_string(kMaxBlocks));
    blocks = kMaxBlocks;
  }
  // Rounds up, so that a block cut short at the end is still walked and reported. With 130 bytes
  // behind the header area, (130 + 127) / 128 = 2 blocks.
  const std::size_t in_file =
      file_.size() <= kFirstBlock
          ? 0
          : (file_.size() - kFirstBlock + kBlockSize - 1) / kBlockSize;
  return std::min(blocks, in_file);
}

// Reads the NUL-ended text at `at` into `out`. On failure it has already counted and reported the
// record and left `out` alone, so the caller just returns.
bool Reader::read_text(std::size_t block, std::span<const unsigned char> record,
                       std::size_t at, std::string_view field,
                       std::string& out) {
  // An offset equal to the size fails too, as not even the NUL would fit.
  if (at >= record.size()) {
    unreadable(block, std::string(field) + " offset " + std::to_string(at) +
                          " is past the record (" +
                          std::to_string(record.size()) + " bytes)");
    return false;
  }
  const auto* begin = record.data() + at;
  // The search is limited to the record, so a missing NUL cannot run on into the next one.
  const auto* nul = static_cast<const unsigned char*>(
      std::memchr(begin, 0, record.size() - at));
  if (nul == nullptr) {
    unreadable(block, std::string(field) + " runs past the end of the record");
    return false;
  }
  out.assign(begin, nul);
  return true;
}

void Reader::read_url(std::size_t block, std::size_t order,
                      std::span<const unsigned char> record) {
  // Filled locally and stored at the very end, so a record that fails any check leaves nothing
  // behind.
  IeRecord r;
  if (!read_text(block, record, le32(record, layout_.url), "the URL", r.url)) {
    return;
  }
  if (r.url.empty()) {
    unreadable(block, "empty URL");
    return;
  }
  const std::uint32_t name_at = le32(record, layout_.file_name);
  // Offset 0 stands for no file name, which is no error.
  if (name_at != 0) {
    if (!read_text(block, record, name_at, "the file name", r.file_name)) {
      return;
    }
    // An empty name is let through, but one with a separator or ".." could lead out of the cache
    // folder and costs the whole record.
    if (!r.file_name.empty() && !is_plain_name(r.file_name)) {
      unreadable(block, "the file name is not a name in its folder (" +
                            r.url.substr(0, 200) + ")");
      return;
    }
  }
  const std::uint32_t headers_at = le32(record, layout_.headers);
  const std::uint32_t headers_size = le32(record, layout_.headers_size);
  if (headers_at != 0 && headers_size != 0) {
    // Compared by subtraction because the sum of two 32-bit numbers could wrap. In a record of 256
    // bytes, headers at 100 may have up to 156.
    if (headers_at > record.size() ||
        headers_size > record.size() - headers_at) {
      unreadable(block, "the headers (" + std::to_string(headers_size) +
                            " bytes at " + std::to_string(headers_at) +
                            ") run past the end of the record");
      return;
    }
    r.headers.assign(record.begin() + headers_at,
                     record.begin() + headers_at + headers_size);
  }
  r.folder_index = record[layout_.folder];
  // An index without a folder is no problem line: the record keeps the index and its folder name
  // stays empty.
  if (r.folder_index < out_.folders.size()) {
    r.folder = out_.folders[r.folder_index];
  }
  r.last_modified = seconds_since_1970(le64(record, 8));
  // From here on nothing returns early, so accessed_ and out_.records grow together and keep the
  // same index.
  accessed_.push_back(le64(record, 16));
  r.last_accessed = seconds_since_1970(accessed_.back());
  r.file_size = layout_.file_size_64 ? le64(record, layout_.file_size)
                                     : le32(record, layout_.file_size);
  // The cast loses nothing: with at most 126336 blocks the highest offset is below 16384 + 126336
  // * 128 = 16187392.
  r.offset = static_cast<std::uint32_t>(offset_of(block));
  r.file_order = order;
  if (has_history_prefix(r.url)) ++out_.history_records;
  out_.records.push_back(std::move(r));
}

void Reader::read_redirect(std::size_t block,
                           std::span<const unsigned char> record) {
  IeRedirect r;
  if (!read_text(block, record, 16, "the URL", r.url)) return;
  r.offset = static_cast<std::uint32_t>(offset_of(block));
  // Pushed only after the URL was read, next to the redirect it belongs to, so that both lists
  // stay in step.
  redirect_items_.push_back(le32(record, 8));
  out_.redirects.push_back(std::move(r));
}

void Reader::walk_blocks(std::size_t blocks) {
  std::size_t stray_from = 0, strays = 0;  // a run of blocks without records
  // Reports a run of stray blocks as one line at its first block: three from block 7 on read
  // "block 7: and the 2 after it: ...". It has to run before any other problem is reported, to
  // keep the lines in file order.
  auto end_strays = [&] {
    if (strays == 0) return;
    problem(stray_from, strays == 1 ? "allocated but holds no record"
                                    : "and the " + std::to_string(strays - 1) +
                                          " after it: allocated but hold no "
                                          "record");
    strays = 0;
  };
  std::size_t recovered_until = 0;  // the blocks of a recovered record
  // The step is taken in the body: one block, or the whole length of a sound record.
  for (std::size_t block = 0; block < blocks;) {
    const std::size_t at = offset_of(block);
    // The tag and the block count need 8 bytes. Later blocks would lie even further out, so the
    // walk ends.
    if (at + 8 > file_.size()) {
      end_strays();
      problem(block, "cut short by the end of the file");
      break;
    }
    const std::uint64_t count = le32(file_, at + 4);
    const std::uint64_t size = count * kBlockSize;
    // A count of 0 is refused because the walk would then never move on.
    const bool whole = count != 0 && size <= file_.size() - at;
    if (!allocated(block)) {
      end_strays();
      // A free block can still hold an old URL record. It is counted but not read, and the free
      // blocks inside it are not counted a second time.
      if (block >= recovered_until && has_tag(file_, at, "URL ") && whole) {
        ++out_.recovered;
        recovered_until = block + count;
      }
      // Moves by one block even after a recovered record, since blocks inside its old length may
      // be allocated to newer records.
      ++block;
      continue;
    }
    const bool url = has_tag(file_, at, "URL ");
    const bool redirect = has_tag(file_, at, "REDR");
    const bool leak = has_tag(file_, at, "LEAK");
    if (!url && !redirect && !leak && !has_tag(file_, at, "HASH")) {
      if (strays++ == 0) stray_from = block;
      ++block;
      continue;
    }
    end_strays();
    const std::string_view kind = url        ? "URL"
                                  : redirect ? "REDR"
                                  : leak     ? "LEAK"
                                             : "HASH";
    if (!whole) {
      unreadable(block,
                 "a " + std::string(kind) + " record of " +
                     std::to_string(count) + " blocks" +
                     (count == 0 ? "" : " runs past the end of the file"));
      // The stated length is of no use here, so the search for a tag goes on at the very next
      // block.
      ++block;
      continue;
    }
    const auto record = file_.subspan(at, static_cast<std::size_t>(size));
    // Hash tables are walked over here without taking a number; their contents are read through
    // the chain.
    if (!has_tag(file_, at, "HASH")) ++order_;
    if (url) urls_.push_back(UrlAt{block, order_, record});
    if (redirect) read_redirect(block, record);
    if (leak) ++out_.leaked;
    block += static_cast<std::size_t>(count);
  }
  // For a run that reaches the last block; after the early exit above it does nothing.
  end_strays();
  // Read once they are counted, so that the records are never moved.
  out_.records.reserve(urls_.size());
  accessed_.reserve(urls_.size());
  for (const UrlAt& u : urls_) read_url(u.block, u.order, u.record);
}

// A redirect's hash entry names the record of its target.
void Reader::resolve_redirects() {
  // The chain may visit the tables in any order, but the search below needs them by offset.
  std::sort(tables_.begin(), tables_.end(),
            [](const HashTable& a, const HashTable& b) {
              return a.offset < b.offset;
            });
  for (std::size_t i = 0; i < out_.redirects.size(); ++i) {
    const std::size_t item = redirect_items_[i];
    // Finds the first table that starts behind the item, so the one before it is the last that can
    // contain it. If there is none before it, the redirect keeps an empty target.
    auto table = std::upper_bound(
        tables_.begin(), tables_.end(), item,
        [](std::size_t at, const HashTable& t) { return at < t.offset; });
    if (table == tables_.begin()) continue;
    --table;
    // The item must be the start of a whole entry. For a table at 20480 these are 20496, 20504 and
    // so on up to its end. The first test also keeps the subtraction in the second from wrapping.
    if (item < table->offset + kHashHeaderSize ||
        (item - table->offset - kHashHeaderSize) % kHashEntrySize != 0 ||
        item + kHashEntrySize > table->end) {
      continue;
    }
    // The second word of the entry; it lies inside the file because table->end does.
    const std::uint32_t target = le32(file_, item + 4);
    // The records are still in file order here.
    auto r = std::lower_bound(
        out_.records.begin(), out_.records.end(), target,
        [](const IeRecord& a, std::uint32_t at) { return a.offset < at; });
    // Only an exact hit counts: an offset of another kind of record, or of a URL record that could
    // not be read, leaves the target empty.
    if (r != out_.records.end() && r->offset == target) {
      out_.redirects[i].target = r->url;
    }
  }
}

// Oldest access first, ties in file order; each record moved once.
void Reader::sort_records() {
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(out_.records.size());
  for (std::size_t i = 0; i < out_.records.size(); ++i) {
    // The index as second member breaks ties, so a plain sort keeps file order among equal times.
    order.emplace_back(accessed_[i], i);
  }
  std::sort(order.begin(), order.end());
  std::vector<IeRecord> sorted;
  sorted.reserve(order.size());
  for (const auto& [accessed, i] : order) {
    sorted.push_back(std::move(out_.records[i]));
  }
  // From here on accessed_ no longer matches the records by index.
  out_.records = std::move(sorted);
}

void Reader::read() {
  read_folders();
  read_hash_chain();
  walk_blocks(count_blocks());
  resolve_redirects();
  sort_records();
  // More than half of the records must be history: 3 of 5 are enough, 2 of 4 are not.
  out_.history = out_.history_records > 0 &&
                 out_.history_records * 2 > out_.records.size();
  if (more_problems_ > 0) {
    // Added directly, because problem() would only count it once the list is full.
    out_.problems.push_back("and " + std::to_string(more_problems_) +
                            " more problems");
  }
}

// Takes off spaces and tabs only; a blank string becomes empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Calls `fn` with each line of the header block (the status line and the
// fields, CR LF or LF ends taken off) until the blank line, a NUL or the end.
template <typename Fn>
void for_each_header_line(std::string_view headers, Fn&& fn) {
  headers = headers.substr(0, headers.find('\0'));
  while (!headers.empty()) {
    const std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    // A last line without LF is still passed on, and the empty rest then ends the loop.
    headers = end == std::string_view::npos ? std::string_view{}
                                            : headers.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested after the CR is gone, so that CR LF alone counts as the blank line.
    if (line.empty()) return;
    fn(line);
  }
}

}  // namespace

bool is_ie_cache(std::span<const unsigned char> head) {
  // The length is tested first because has_tag does not. The prefix fills bytes 0 to 23, the
  // version 24 to 26 and a NUL byte 27.
  if (head.size() < kSignatureSize || !has_tag(head, 0, kSignaturePrefix) ||
      head[27] != 0) {
    return false;
  }
  return has_tag(head, 24, "4.7") || has_tag(head, 24, "5.2");
}

IeCache read_ie_cache(std::span<const unsigned char> file) {
  IeCache out;
  if (!is_ie_cache(file)) {
    out.error = IeCacheError::kNotIeCache;
    out.problems.emplace_back(
        "header: no index.dat signature of version 4.7 "
        "or 5.2");
    return out;
  }
  // The signature needs just 28 bytes, but Reader loads fields up to byte 460 without asking.
  if (file.size() < kHeaderSize) {
    out.error = IeCacheError::kBadHeader;
    out.problems.push_back("header: the file ends at " +
                           std::to_string(file.size()) +
                           " bytes, inside the folder table");
    return out;
  }
  // The signature check admits just these two versions, so what is not 4.7 is 5.2. Reader picks
  // its layout from this when it is made.
  out.version = has_tag(file, 24, "4.7") ? IeVersion::kV47 : IeVersion::kV52;
  Reader(file, out).read();
  return out;
}

IeContentType ie_content_type(std::string_view headers) {
  IeContentType out;
  for_each_header_line(headers, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    // A return leaves this line only, not the loop, so the flag is what makes the first
    // Content-Type win. The status line drops out here as well, by having no colon or another name
    // before it.
    if (out.present || colon == std::string_view::npos ||
        naming::ascii_upper(trimmed(line.substr(0, colon))) != "CONTENT-TYPE") {
      return;
    }
    out.present = true;
    // A bare CR inside a line ends the field too.
    std::string_view value = line.substr(colon + 1);
    value = value.substr(0, value.find('\r'));
    std::size_t semicolon = value.find(';');
    out.type = trimmed(value.substr(0, semicolon));
    // Goes through the parameters one by one: text/html; charset="utf-8" gives the type text/html
    // and the charset utf-8.
    while (semicolon != std::string_view::npos) {
      value = value.substr(semicolon + 1);
      semicolon = value.find(';');
      const std::string_view parameter = value.substr(0, semicolon);
      const std::size_t equals = parameter.find('=');
      if (equals == std::string_view::npos ||
          naming::ascii_upper(trimmed(parameter.substr(0, equals))) !=
              "CHARSET") {
        continue;
      }
      std::string_view charset = trimmed(parameter.substr(equals + 1));
      // The size test keeps a lone quote, which is front and back at once, from being cut as a
      // pair.
      if (charset.size() >= 2 && charset.front() == '"' &&
          charset.back() == '"') {
        charset = charset.substr(1, charset.size() - 2);
      }
      out.charset = charset;
      // The first charset wins.
      break;
    }
  });
  return out;
}

std::string ie_response_headers(std::string_view headers) {
  std::string out;
  for_each_header_line(headers, [&](std::string_view line) {
    // Lines that start so are left out of the result.
    if (line.starts_with("~U:")) return;
    out.append(line);
    out.append("\r\n");
  });
  // Adds the blank line that closes a header block, but keeps empty input empty.
  if (!out.empty()) out.append("\r\n");
  return out;
}

}  // namespace veska::index
