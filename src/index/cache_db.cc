// The cache index records: key layout, value fields, the order of a run.
#include "index/cache_db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/coding.h"

namespace veska::index {
namespace {

// Turns the pairs of a hash index file into cached-object records and hands them out oldest first.
// walk_db_hash passes each pair to read_db_pair, which judges the key before FieldReader goes
// through the value. read_cache_db collects the objects, counts the rest and sorts by last access.
// open_db_index wraps the result in a DbIndex, whose for_each moves the strings out of the
// records, so the POST URLs must be copied before it runs.
constexpr std::size_t kMd5Size = 16;

// The fields of a value, read front to back; each read checks that the
// field lies inside the value and names the field when it does not.
class FieldReader {
 public:
  // Keeps a view only; the value's bytes must outlive the reader and the spans that blob()
  // returns.
  explicit FieldReader(std::span<const unsigned char> value) : value_(value) {}

  bool u8(const char* field, std::uint8_t& out) {
    if (!has(1, field)) return false;
    out = value_[at_++];
    return true;
  }
  bool u32(const char* field, std::uint32_t& out) {
    if (!has(4, field)) return false;
    out = platform::load_le32(value_, at_);
    at_ += 4;
    return true;
  }
  // A skipped field still goes through the bounds check, so a value cut inside it is found out.
  bool skip32(const char* field) {
    std::uint32_t ignored;
    return u32(field, ignored);
  }
  // A uint32 length, then that many bytes.
  bool blob(const char* field, std::span<const unsigned char>& out) {
    std::uint32_t length;
    // The order matters: `length` is set only when u32 succeeds. If the bytes are missing, the
    // position already stands behind the length, so reading must stop after a failure.
    if (!u32(field, length) || !has(length, field)) return false;
    out = value_.subspan(at_, length);
    at_ += length;
    return true;
  }
  bool skip_blob(const char* field) {
    std::span<const unsigned char> ignored;
    return blob(field, ignored);
  }
  // A blob holding text and its NUL (length 0: absent).
  bool text(const char* field, bool& present, std::string& out) {
    std::span<const unsigned char> bytes;
    if (!blob(field, bytes)) return false;
    // Length 0 means absent, but length 1 with only the NUL is a present, empty text. Both leave
    // `out` empty, and `present` tells them apart.
    present = !bytes.empty();
    out.clear();
    if (!present) return true;
    const auto* nul = static_cast<const unsigned char*>(
        std::memchr(bytes.data(), 0, bytes.size()));
    // memchr gives the first NUL, so only a text whose single NUL is its last byte passes. A null
    // result, for no NUL at all, also differs from that address and gets its own wording.
    if (nul != bytes.data() + bytes.size() - 1) {
      why_ = std::string(field) +
             (nul == nullptr ? " without its NUL" : " holds a NUL byte");
      return false;
    }
    out.assign(bytes.begin(), bytes.end() - 1);
    return true;
  }

  const std::string& why() const { return why_; }

 private:
  bool has(std::size_t n, const char* field) {
    // at_ never passes the size, so the subtraction cannot wrap, while at_ + n could for a huge
    // length. With 3 bytes and none read, a uint32 fails as 4 > 3.
    if (n <= value_.size() - at_) return true;
    why_ = std::string(field) + " runs past the end of the value (" +
           std::to_string(value_.size()) + " bytes)";
    return false;
  }

  std::span<const unsigned char> value_;
  std::size_t at_ = 0;
  std::string why_;
};

// The value: the fields in order, as the record version has them.
bool read_value(std::span<const unsigned char> value, DbRecord& record,
                std::string& why) {
  FieldReader in(value);
  std::uint32_t version = 0;
  std::uint8_t flag = 0;
  bool has_name = false;
  // The version comes first because it decides which fields follow.
  bool ok = in.skip32("total size") && in.u32("record version", version);
  if (ok && version != 3 && version != 4 && version != 5) {
    why = "record version " + std::to_string(version) + " unknown";
    return false;
  }
  record.version = static_cast<int>(version);
  // Every read hangs on `ok`, so the first failure stops all later ones and why() names that
  // field.
  ok = ok && in.u32("last modified", record.last_modified) &&
       in.u32("last accessed", record.last_accessed) && in.skip32("expires") &&
       in.skip32("content length") && in.u8("is-netsite flag", flag) &&
       in.skip32("lock date") &&
       in.text("file name", has_name, record.file_name) &&
       in.skip32("file-name length") && in.u8("is-relative flag", flag);
  // `flag` serves several fields in turn; it must be taken here, before the incomplete-file flag
  // overwrites it.
  record.relative = flag != 0;
  ok = ok && in.skip32("security-on flag");
  // Version 5 has one security blob where versions 3 and 4 have two sizes and two blobs. Reading
  // the wrong set would shift every field after it.
  if (version == 5) {
    ok = ok && in.skip_blob("security info");
  } else {
    ok = ok && in.skip32("key size") && in.skip32("secret key size") &&
         in.skip_blob("cipher") && in.skip_blob("certificate");
  }
  ok = ok && in.skip32("method") && in.skip_blob("post headers") &&
       in.text("content type", record.has_content_type, record.content_type) &&
       in.skip_blob("content encoding") && in.skip_blob("charset") &&
       in.u8("incomplete-file flag", flag) && in.skip32("real content length");
  if (version == 5) ok = ok && in.skip_blob("page-services URL");
  if (!ok) why = in.why();
  // Bytes left after the last field are not an error, as values may be padded.
  return ok;
}

}  // namespace

DbPairKind read_db_pair(std::span<const unsigned char> key,
                        std::span<const unsigned char> value, DbRecord& record,
                        std::string& why) {
  // total size, URL length, URL and NUL, post-data size (and its MD5).
  if (key.size() < 12) return DbPairKind::kBookkeeping;
  const std::uint32_t total = platform::load_le32(key, 0);
  const std::uint32_t url_length = platform::load_le32(key, 4);
  // Keeps the post-data size read below inside the key: 8 + url_length + 4 is at most key.size().
  // Length 0 is refused because the length counts the NUL.
  if (url_length == 0 || url_length > key.size() - 12) {
    return DbPairKind::kBookkeeping;
  }
  const std::uint32_t post_size = platform::load_le32(key, 8 + url_length);
  if (post_size != 0 && post_size != kMd5Size) return DbPairKind::kBookkeeping;
  const std::size_t size = std::size_t{url_length} + 12 + post_size;
  // After a big pair is deleted from a page, the library puts the next key
  // one byte short of the page end but reads it with that byte.
  if (total != size || key.size() < size || key.size() > size + 1 ||
      key[7 + url_length] != 0) {
    return DbPairKind::kBookkeeping;
  }
  // Callers reuse one record, perhaps with its strings moved out, so every field is reset. From
  // here on the key has the URL layout, and a fault makes the pair unreadable instead of
  // bookkeeping.
  record = DbRecord{};
  record.url.assign(key.begin() + 8, key.begin() + 7 + url_length);
  record.post = post_size != 0;
  if (record.url.empty()) {
    why = "empty URL";
    return DbPairKind::kUnreadable;
  }
  if (record.url.find('\0') != std::string::npos) {
    why = "URL holds a NUL byte";
    return DbPairKind::kUnreadable;
  }
  if (!read_value(value, record, why)) return DbPairKind::kUnreadable;
  return DbPairKind::kObject;
}

CacheDb read_cache_db(std::span<const unsigned char> file) {
  CacheDb out;
  DbRecord record;
  std::string why;
  std::size_t position = 0;
  std::size_t unlisted = 0;
  std::vector<std::string> records_unreadable;
  DbHash db = walk_db_hash(file, [&](const DbPairView& pair) {
    // Counts pairs of every kind, so record numbers in messages match places in the file.
    ++position;
    switch (read_db_pair(pair.key, pair.value, record, why)) {
      case DbPairKind::kObject:
        record.file_order = position;
        if (record.post) ++out.post_records;
        out.records.push_back(std::move(record));
        break;
      case DbPairKind::kBookkeeping:
        ++out.bookkeeping;
        break;
      case DbPairKind::kUnreadable:
        // The count goes on past the limit; only the lines stop, and the rest are summed up in one
        // line at the end.
        if (++out.unreadable_records > kMaxProblemLines) {
          ++unlisted;
          break;
        }
        // `why` and the URL are both set whenever a pair is unreadable. The URL is cut to keep the
        // line short.
        records_unreadable.push_back("record " + std::to_string(position) +
                                     ": " + why + " (" +
                                     record.url.substr(0, 200) + ")");
        break;
    }
  });
  out.error = db.error;
  out.unreadable = std::move(db.problems);
  out.unreadable.insert(out.unreadable.end(),
                        std::make_move_iterator(records_unreadable.begin()),
                        std::make_move_iterator(records_unreadable.end()));
  if (unlisted > 0) {
    out.unreadable.push_back("and " + std::to_string(unlisted) +
                             " more unreadable records");
  }
  out.unreadable_pages = db.unreadable_pages;
  out.unreadable_pairs = db.unreadable_pairs;
  // Oldest first, ties in file order: the keys are sorted, and each record
  // is moved once.
  std::vector<std::pair<std::uint32_t, std::size_t>> order;
  order.reserve(out.records.size());
  for (std::size_t i = 0; i < out.records.size(); ++i) {
    order.emplace_back(out.records[i].last_accessed, i);
  }
  // Only the time is compared; the stable sort keeps equal times in file order, since the indexes
  // were added in that order.
  std::stable_sort(
      order.begin(), order.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DbRecord> sorted;
  sorted.reserve(order.size());
  for (const auto& [accessed, i] : order) {
    sorted.push_back(std::move(out.records[i]));
  }
  out.records = std::move(sorted);
  return out;
}

namespace {

class DbIndex : public IndexReader {
 public:
  DbIndex(CacheDb db, std::string cachedir)
      : db_(std::move(db)), cachedir_(std::move(cachedir)) {}

  // Gives the records once: the strings are moved out, so a second call would pass empty ones.
  // Damage is reported only after all readable records have gone to the sink.
  Status for_each(const RecordSink& sink) override {
    CacheRecord record;
    long number = 0;
    for (DbRecord& r : db_.records) {
      record.url = std::move(r.url);
      record.relative = r.relative;
      // An empty name stays empty even when marked relative; joined, it would name the cache
      // folder itself.
      record.cached_path = r.relative && !r.file_name.empty()
                               ? cachedir_ + "/" + r.file_name
                               : std::move(r.file_name);
      record.has_content_type = r.has_content_type;
      record.content_type = std::move(r.content_type);
      record.last_accessed = r.last_accessed;
      record.last_modified = r.last_modified;
      // Numbered from 1 in the sorted order, unlike file_order.
      record.number = ++number;
      record.form = IndexForm::kDb;
      record.complete = true;
      // A sink that stops early gets done, even when the index has unreadable parts.
      if (!sink(record)) return Status::done();
    }
    // No system call failed: the index itself is damaged.
    return db_.unreadable.empty() ? Status::done()
                                  : Status::fatal(FatalCode::kRead, EIO);
  }

  std::vector<IndexSection> report_sections() const override {
    std::vector<IndexSection> sections(2);
    sections[0].title = "Unreadable parts of the DB index";
    sections[0].lines = db_.unreadable;
    sections[1].title = "POST records (the answers to forms)";
    for (const std::string& url : post_urls_) sections[1].lines.push_back(url);
    return sections;
  }

  std::optional<std::size_t> record_count() const override {
    // Stays right after for_each, which empties the strings but removes no record.
    return db_.records.size();
  }

  IndexDamage damage() const override {
    IndexDamage d;
    d.records = db_.unreadable_records + db_.unreadable_pairs;
    d.pages = db_.unreadable_pages;
    if (!db_.unreadable.empty()) d.first = db_.unreadable.front();
    return d;
  }

  void keep_post_urls() {
    // Copies the URLs, because for_each moves them out of the records while report_sections may
    // still be asked for them.
    for (const DbRecord& r : db_.records) {
      if (r.post) post_urls_.push_back(r.url);
    }
  }

 private:
  CacheDb db_;
  std::string cachedir_;
  std::vector<std::string> post_urls_;
};

}  // namespace

Status open_db_index(IndexSource& source,
                     std::unique_ptr<IndexReader>& reader) {
  std::vector<unsigned char> bytes;
  Status read = read_whole(source, bytes);
  if (!read.ok()) return read;
  // `bytes` may go after this call, since the records hold copies of their text.
  auto db = std::make_unique<DbIndex>(read_cache_db(bytes), source.cachedir);
  db->keep_post_urls();
  reader = std::move(db);
  return Status::done();
}

}  // namespace veska::index
