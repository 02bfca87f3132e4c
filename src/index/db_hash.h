// Reads a Berkeley DB 1.85 hash file, the container of the browser's cache
// index in its versions 2 to 4, by walking its pages itself.
#ifndef VESKA_INDEX_DB_HASH_H_
#define VESKA_INDEX_DB_HASH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace veska::index {

// Why a whole file could not be read.
enum class DbHashError {
  kNone,
  kNotDbHash,  // no hash magic 0x061561 with version 2 at offset 0
  kBadHeader,  // byte order, page size or table size out of range
};

struct DbPair {
  std::vector<unsigned char> key;
  std::vector<unsigned char> value;
  std::uint32_t page = 0;    // the page holding it (a big pair: its first)
  std::uint32_t bucket = 0;  // the bucket whose chain led to it
};

// A pair as the walk finds it: its bytes in the file, or for a big pair in
// the walk's own buffer; valid during the call that gets it.
struct DbPairView {
  std::span<const unsigned char> key;
  std::span<const unsigned char> value;
  std::uint32_t page = 0;
  std::uint32_t bucket = 0;
};

struct DbHash {
  DbHashError error = DbHashError::kNone;
  std::uint32_t page_size = 0;
  bool big_endian_pages = false;  // lorder 4321
  // Every pair that could be read: bucket order, then chain order, then
  // the order on the page.
  std::vector<DbPair> pairs;
  // One line each, "header: ..." or "page N: ..." (N the page number in the
  // file, N * page_size its offset); after kMaxProblemLines a last line
  // counts the rest.
  std::vector<std::string> problems;
  std::size_t unreadable_pages = 0;  // pages whose entry table is broken
  std::size_t unreadable_pairs = 0;  // pairs (big or not) skipped as broken
};

inline constexpr std::size_t kMaxProblemLines = 500;

// True when `file` starts with the magic 0x061561 and version 2, both
// big-endian: a DB 1.85 hash file, whatever its pages hold.
[[nodiscard]] bool is_db_hash(std::span<const unsigned char> file);

// Reads every pair of `file`, the whole file in memory. Never fails as a
// whole unless the header is unusable (then `error` says why and there are
// no pairs): a broken page or pair is skipped, counted and named in
// `problems`, and the walk goes on with the next pair, chain or bucket.
// Every page is read at most once, so a loop in a chain ends and the work
// is bounded by the size of the file; bytes past the end of the file read
// as absent (a page wholly past it as an empty page, as the library reads
// it).
[[nodiscard]] DbHash read_db_hash(std::span<const unsigned char> file);

// The same walk, handing each pair to `fn` in file order instead of copying
// it; the result holds all but the pairs.
[[nodiscard]] DbHash walk_db_hash(
    std::span<const unsigned char> file,
    const std::function<void(const DbPairView&)>& fn);

}  // namespace veska::index
#endif  // VESKA_INDEX_DB_HASH_H_
