// The index.dat reader behind the one reader interface: its URL records as
// the records a run transfers.
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "index/cache_index.h"
#include "index/ie_cache.h"

namespace veska::index {
namespace {

class IeIndex : public IndexReader {
 public:
  IeIndex(IeCache cache, std::string cachedir)
      : cache_(std::move(cache)), cachedir_(std::move(cachedir)) {}

  Status for_each(const RecordSink& sink) override {
    CacheRecord record;
    long number = 0;
    for (IeRecord& r : cache_.records) {
      record.url = std::move(r.url);
      // CACHEDIR/<folder of the record's index>/<file name>; none without
      // a folder (0xFE, 0xFF) or a name: the file cannot be opened.
      record.relative = true;
      record.cached_path.clear();
      if (!r.folder.empty() && !r.file_name.empty()) {
        record.cached_path = cachedir_ + "/" + r.folder + "/" + r.file_name;
      }
      const IeContentType type = ie_content_type(r.headers);
      record.has_content_type = type.present;
      record.content_type = type.type;
      record.last_accessed = r.last_accessed;
      record.last_modified = r.last_modified;
      record.http_headers =
          r.headers.empty() ? std::string() : ie_response_headers(r.headers);
      record.number = ++number;
      record.form = IndexForm::kIe;
      record.complete = true;
      if (!sink(record)) return Status::done();
    }
    // No system call failed: the index itself is damaged.
    return cache_.problems.empty() ? Status::done()
                                   : Status::fatal(FatalCode::kRead, EIO);
  }

  std::optional<std::size_t> record_count() const override {
    return cache_.records.size();
  }

  IndexDamage damage() const override {
    IndexDamage d;
    d.records = cache_.unreadable_records;
    if (!cache_.problems.empty()) d.first = cache_.problems.front();
    return d;
  }

  std::vector<IndexSection> report_sections() const override {
    std::vector<IndexSection> sections(3);
    sections[0].title = "Unreadable parts of the IE index";
    sections[0].lines = cache_.problems;
    sections[1].title = "Redirects (URL -> target)";
    for (const IeRedirect& r : cache_.redirects) {
      sections[1].lines.push_back(
          r.url + " -> " + (r.target.empty() ? "(no record)" : r.target));
    }
    sections[2].title = "Records that are not part of the cache";
    if (cache_.leaked > 0) {
      sections[2].lines.push_back(std::to_string(cache_.leaked) +
                                  " leaked (LEAK records)");
    }
    if (cache_.recovered > 0) {
      sections[2].lines.push_back(std::to_string(cache_.recovered) +
                                  " recovered (URL records in free blocks)");
    }
    return sections;
  }

 private:
  IeCache cache_;
  std::string cachedir_;
};

}  // namespace

Status open_ie_index(IndexSource& source,
                     std::unique_ptr<IndexReader>& reader) {
  std::vector<unsigned char> bytes;
  Status read = read_whole(source, bytes);
  if (!read.ok()) return read;
  IeCache cache = read_ie_cache(bytes);
  // A history index names visited pages, never cached files.
  if (cache.history) {
    source.refusal = "is a history index, not a cache: it has no cached files";
    return Status::fatal(FatalCode::kIndexOpen, EINVAL);
  }
  reader = std::make_unique<IeIndex>(std::move(cache), source.cachedir);
  return Status::done();
}

}  // namespace veska::index
