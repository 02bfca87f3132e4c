// Writes the web archive of a run: a WARC/1.1 file, a WACZ 1.1.1 package
// holding the same WARC, or both, one record of the cache index at a time.
#ifndef VESKA_ARCHIVE_ARCHIVE_WRITER_H_
#define VESKA_ARCHIVE_ARCHIVE_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/digest.h"
#include "archive/zip_writer.h"
#include "platform/fs.h"
#include "platform/status.h"

namespace veska::archive {

// What the warcinfo record and the package say of the run.
struct ArchiveInfo {
  std::string software;    // "veska 1.3.0"
  std::string index_path;  // the cache index read
  std::string index_form;  // how it was read ("text", "Berkeley DB 1.85")
  // The time of the run, seconds since 1970 UTC: the warcinfo record's
  // date and the package's.
  std::int64_t created = 0;
};

// One cached object. The views must stay valid during add().
struct ArchiveRecord {
  std::string_view url;  // as a browser serialises it
  std::uint64_t record_number = 0;
  std::int64_t date = 0;          // seconds since 1970 UTC
  std::string_view content_type;  // empty: application/octet-stream
  // The raw HTTP response headers the index kept (status line and fields);
  // empty for none. Given, the record is a response record whose block is
  // these headers (their blank line added when missing) and the payload.
  std::string_view http_headers;
  bool is_html = false;  // listed as a page, with its TITLE
};

// Where the package's index and page lines wait for commit. The writer's
// own keeps them in memory (about 640 bytes a record); a run gives one that
// spills them to disk, so that its memory does not grow with the records.
class LineStore {
 public:
  using LineSink = std::function<Status(std::string_view line)>;
  virtual ~LineStore() = default;
  virtual void add_index_line(std::string_view line) = 0;
  virtual void add_page_line(std::string_view line) = 0;
  // Gives every index line to `sink` sorted as bytes (what `LC_ALL=C sort`
  // gives), every page line in the order added; the first failure, of the
  // store or of `sink`, ends it.
  virtual Status index_lines(const LineSink& sink) = 0;
  virtual Status page_lines(const LineSink& sink) = 0;
  // Drops every line.
  virtual void clear() = 0;
};

// The lines in memory, the index sorted at the end.
class MemoryLines : public LineStore {
 public:
  void add_index_line(std::string_view line) override;
  void add_page_line(std::string_view line) override;
  Status index_lines(const LineSink& sink) override;
  Status page_lines(const LineSink& sink) override;
  void clear() override;

 private:
  std::vector<std::string> index_;
  std::vector<std::string> pages_;
};

class ArchiveWriter {
 public:
  ArchiveWriter();
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Starts the WARC file at `warc_path` and the WACZ package at
  // `wacz_path`; either may be empty (not both). Each is written under a
  // temporary name beside its target (platform::ReplacementFile) and
  // appears only at commit. Writes the warcinfo record. The package's lines
  // wait in `lines` when given (it must outlive the writer's use), else in
  // memory.
  Status open(const std::string& warc_path, const std::string& wacz_path,
              const ArchiveInfo& info, LineStore* lines = nullptr);

  // Adds the record for `record` in index order, its payload the first
  // `size` bytes of `payload` exactly as they are, read from offset 0 with
  // positional reads (the file's position is not used or moved). A payload
  // of at most kPayloadBuffer bytes is read once; a larger one twice (its
  // digests must be in the header before its bytes), and must read the
  // same both times. kRead with EIO when it has fewer than `size` bytes or
  // changed; after a failure only abandon() is left to call.
  Status add(const ArchiveRecord& record, platform::BinaryFile& payload,
             std::uint64_t size);

  // Finishes both files and puts each in place, synced. The WACZ gets its
  // index (sorted), page list and package description here.
  Status commit();
  // Removes what was written; earlier files at the targets stay as they were.
  void abandon();

  // The payload bytes read at once; a larger payload is read in pieces.
  static constexpr std::size_t kPayloadBuffer = 1 << 20;

 private:
  class Output;

  Status read_payload(platform::BinaryFile& payload, std::uint64_t offset,
                      std::size_t size);
  Status finish_package();

  ArchiveInfo info_;
  platform::ReplacementFile warc_file_;
  platform::ReplacementFile wacz_file_;
  std::unique_ptr<ZipWriter> zip_;
  std::unique_ptr<Output> out_;
  std::string warcinfo_id_;
  std::vector<unsigned char> buffer_;
  std::unique_ptr<LineStore> own_lines_;
  LineStore* lines_ = nullptr;
};

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_ARCHIVE_WRITER_H_
