// WARC and WACZ: every record whose cached file was read goes into the web
// archive, in record order, written on a thread of its own so that the
// ordered thread only hands it on.
#ifndef VESKA_RUN_ARCHIVE_FEED_H_
#define VESKA_RUN_ARCHIVE_FEED_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "archive/archive_writer.h"
#include "index/cache_record.h"
#include "platform/fs.h"
#include "platform/status.h"
#include "run/link_spill.h"
#include "run/record_listener.h"
#include "run/transfer_record.h"

namespace veska::index {
class CacheIndex;
}

namespace veska::run {

struct Settings;

// The package's lines of a run, spilled to sorted runs in scratch files
// beside the WACZ, so that memory stays flat whatever the record count.
class SpilledLines : public archive::LineStore {
 public:
  explicit SpilledLines(const std::string& beside,
                        std::size_t run_bytes = kSpillRunBytes)
      : beside_(beside),
        run_bytes_(run_bytes),
        index_(beside, run_bytes),
        pages_(beside, run_bytes) {}
  void add_index_line(std::string_view line) override;
  void add_page_line(std::string_view line) override;
  Status index_lines(const LineSink& sink) override;
  Status page_lines(const LineSink& sink) override;
  void clear() override;

 private:
  // `keyed`: the lines are the keys, else the payloads.
  static Status each(LinkSpill& spill, bool keyed, const LineSink& sink);

  std::string beside_;
  std::size_t run_bytes_;
  LinkSpill index_;
  LinkSpill pages_;  // keyed by nothing, so in the order of their numbers
  std::uint32_t index_count_ = 0;
  std::uint32_t page_count_ = 0;
};

// Hears the records in order and writes each into the archive on a thread
// of its own; as a RunHook it prepares each record on the worker that
// transferred it (digests, header, index lines, the bytes of a small
// payload), so that the archive thread only puts them in place.
class ArchiveFeed : public RecordListener, public RunHook {
 public:
  ArchiveFeed() = default;
  ~ArchiveFeed() override;
  ArchiveFeed(const ArchiveFeed&) = delete;
  ArchiveFeed& operator=(const ArchiveFeed&) = delete;

  // Starts the files WARC and WACZ name (either may be empty, not both).
  [[nodiscard]] Status open(const Settings& settings,
                            const index::CacheIndex& index,
                            std::int64_t run_time);
  void after_transfer(RecordJob& job) const override;
  void transferred(const RecordJob& job) override;
  // Waits for every record handed on and puts both files in place; the
  // first failure of the archive otherwise.
  [[nodiscard]] Status commit();

 private:
  struct Item {
    std::string url;
    std::uint64_t number = 0;
    std::int64_t date = 0;
    std::string type;
    std::string headers;
    bool is_html = false;
    std::string source;  // the cached file the record read
    std::shared_ptr<const archive::PreparedRecord> prepared;  // the worker's

    archive::ArchiveRecord record() const;
  };
  // What the archive keeps of the record, but its digests.
  Item describe(const RecordJob& job) const;
  // At most this many records wait for the archive thread.
  static constexpr std::size_t kQueueLimit = 1024;
  // An archive thread that ran out of records is woken once this many
  // wait (or at the end), not for each one.
  static constexpr std::size_t kWakeBatch = 16;
  // The workers hold the bytes of payloads of at most kHoldAtMost bytes
  // for the archive thread, at most kHeldLimit bytes in all; the others are
  // read again there.
  static constexpr std::uint64_t kHoldAtMost = std::uint64_t{256} << 10;
  static constexpr std::uint64_t kHeldLimit = std::uint64_t{16} << 20;

  void work();
  void stop();

  std::unique_ptr<SpilledLines> lines_;  // outlives writer_'s use of it
  archive::ArchiveWriter writer_;
  std::int64_t run_time_ = 0;
  // The bytes held (kHeldLimit); outlives every prepared record.
  mutable std::atomic<std::uint64_t> held_bytes_{0};
  std::mutex mutex_;
  std::condition_variable room_;  // for the ordered thread
  std::condition_variable work_;  // for the archive thread
  bool room_waiting_ = false;     // guarded by mutex_
  bool work_waiting_ = false;     // guarded by mutex_
  std::deque<Item> queue_;
  bool closing_ = false;
  Status failed_;  // guarded by mutex_
  std::thread thread_;
};

// The date the archive gives a record: the index's last modified, else its
// last accessed, else the text index's visit, else `run_time`.
std::int64_t archive_date(const index::CacheRecord& record,
                          std::int64_t run_time);

// The response headers for the archive: as the index kept them, less the
// fields that describe a transfer the cached bytes no longer have
// (Transfer-Encoding, Content-Encoding: the cache holds the bytes decoded).
std::string archive_headers(std::string_view headers);

}  // namespace veska::run
#endif  // VESKA_RUN_ARCHIVE_FEED_H_
