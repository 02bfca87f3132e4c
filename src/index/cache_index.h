// The cache index: found in CACHEDIR or named by CACHEINDEX, its form
// decided by its first bytes, read as records in the order they are
// transferred.
#ifndef VESKA_INDEX_CACHE_INDEX_H_
#define VESKA_INDEX_CACHE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/cache_record.h"
#include "platform/fs.h"
#include "platform/status.h"

namespace veska::index {

// A list the run report shows of an index beyond its records (parts that
// could not be read, POST records), with its title.
struct IndexSection {
  std::string title;
  std::vector<std::string> lines;
};

// What could not be read of a damaged index, as the hint at the end of the
// run tells it; the report lists every part.
struct IndexDamage {
  std::size_t records = 0;  // records that could not be read
  std::size_t pages = 0;    // pages of the file that could not be read
  std::string first;        // the first reason, as the report gives it
};

// The names CacheIndex::open looks for in CACHEDIR after CACHEDIR/fat, in any
// case and in this order.
inline constexpr std::string_view kIndexNames[] = {"FAT", "FAT.DB", "INDEX.DB",
                                                   "INDEX.DAT"};

// Gets each record; false stops the reading.
using RecordSink = std::function<bool(CacheRecord& record)>;

// One form's reader of an open index.
class IndexReader {
 public:
  virtual ~IndexReader() = default;
  // Gives every record, in the order they are transferred, until `sink`
  // says stop. done; or fatal kRead with its errno when part of the index
  // could not be read, after the records that could.
  [[nodiscard]] virtual Status for_each(const RecordSink& sink) = 0;
  // What the report lists of the index beyond its records.
  virtual std::vector<IndexSection> report_sections() const { return {}; }
  // For a form read whole, how many records for_each gives; none for a
  // form read as it goes.
  virtual std::optional<std::size_t> record_count() const { return {}; }
  // After for_each: what could not be read (nothing of an index read
  // whole).
  virtual IndexDamage damage() const { return {}; }
};

// An index file opened and its first bytes read, as a form's reader takes
// it over.
struct IndexSource {
  platform::BinaryFile file;  // positioned after `head`
  std::span<const unsigned char> head;
  std::int64_t size = 0;  // as fstat gives it
  std::string cachedir;   // what relative file names are joined to
  std::string path;       // the index file
  // Set by a form that refuses the file as no cache at all (a history
  // index): what the user is told, after the path.
  std::string refusal;
};

// The whole of `source` in memory, `head` included, for a form that is read
// whole. fatal kRead with its errno when a read fails.
[[nodiscard]] Status read_whole(IndexSource& source,
                                std::vector<unsigned char>& bytes);

class CacheIndex {
 public:
  // Opens `index_path` when it is not empty, else CACHEDIR/fat, else the
  // first of fat, fat.db, index.db and index.dat (any case) in `cachedir`.
  // fatal kIndexOpen, with the errno of the failed open of the named file
  // or of CACHEDIR/fat, when none opens or it is a folder; fatal kRead when
  // a form that is read whole cannot be.
  [[nodiscard]] Status open(const std::string& cachedir,
                            const std::string& index_path);

  IndexForm form() const { return form_; }
  IndexReader& reader() { return *reader_; }
  // The index file opened, and why it is no cache when its form said so.
  const std::string& path() const { return path_; }
  const std::string& refusal() const { return refusal_; }
  // What the file opened is, and which file it is.
  platform::FileKind kind() const { return kind_; }
  const platform::FileId& id() const { return id_; }

 private:
  IndexForm form_ = IndexForm::kText;
  std::string path_;
  std::string refusal_;
  platform::FileKind kind_ = platform::FileKind::kRegular;
  platform::FileId id_;
  std::unique_ptr<IndexReader> reader_;
};

}  // namespace veska::index
#endif  // VESKA_INDEX_CACHE_INDEX_H_
