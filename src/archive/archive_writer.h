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

// A record made ready for ArchiveWriter::add on any thread, in any order:
// everything but its place in the WARC, which only the thread that adds the
// records in order knows.
struct PreparedRecord {
  std::string header;       // the WARC header, with any HTTP headers
  std::uint64_t size = 0;   // the payload's
  std::uint32_t crc32 = 0;  // the payload's: add() checks a second read
  // The payload's bytes when prepare() held them; else null, and add()
  // reads them from the file.
  std::unique_ptr<unsigned char[]> held;
  // With a WACZ: the record's index line up to its length, and its page
  // line when it is a page; empty otherwise.
  std::string index_head;
  std::string page_line;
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

  // Reads the first `size` bytes of `payload` once, from offset 0 with
  // positional reads (the file's position is not used or moved), and
  // prepares the record of `record` with them as they are; with `hold` the
  // bytes stay in `out`. Between open() and commit() it may run on any
  // thread and at once with add(); the views of `record` are only read
  // here. kRead with EIO when the payload has fewer than `size` bytes;
  // kMemory.
  Status prepare(const ArchiveRecord& record, platform::BinaryFile& payload,
                 std::uint64_t size, bool hold, PreparedRecord& out) const;

  // Adds a prepared record, in index order. Its payload is the bytes held,
  // which the files take without a copy (the record is kept until they
  // have), else the file prepared from (`payload`), read again straight
  // into the archive's pieces and checked: kRead with EIO when it has fewer
  // bytes or other ones. After a failure only abandon() is left to call.
  Status add(const std::shared_ptr<const PreparedRecord>& record,
             platform::BinaryFile* payload);

  // Both in one, on the calling thread: the payload held when it has at
  // most kHoldAtMost bytes, else read twice.
  Status add(const ArchiveRecord& record, platform::BinaryFile& payload,
             std::uint64_t size);
  static constexpr std::uint64_t kHoldAtMost = std::uint64_t{1} << 20;

  // Finishes both files and puts each in place, synced. The WACZ gets its
  // index (sorted), page list and package description here.
  Status commit();
  // Removes what was written; earlier files at the targets stay as they were.
  void abandon();

 private:
  class Output;

  Status finish_package();

  ArchiveInfo info_;
  platform::ReplacementFile warc_file_;
  platform::ReplacementFile wacz_file_;
  std::unique_ptr<ZipWriter> zip_;
  std::unique_ptr<Output> out_;
  std::string warcinfo_id_;
  std::unique_ptr<LineStore> own_lines_;
  LineStore* lines_ = nullptr;
};

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_ARCHIVE_WRITER_H_
