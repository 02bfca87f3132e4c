// Feeding the web archive.
#include "run/archive_feed.h"

#include <cerrno>
#include <new>
#include <utility>

#include "index/cache_index.h"
#include "index/text_index.h"
#include "naming/ascii.h"
#include "naming/content_type.h"
#include "naming/url.h"
#include "platform/identity.h"
#include "platform/signals.h"
#include "run/settings.h"
#include "run/transfer_record.h"

namespace veska::run {

// Carries records from the transfer to the archive writer across three kinds of thread. On a
// worker, after_transfer may prepare a record ahead and hang it on its job; on the ordered thread,
// transferred queues it as an Item; on the archive thread, work takes Items from the front and
// adds them, so the archive keeps the queue's order. mutex_ guards the queue, closing_, failed_
// and the waiting flags, while held_bytes_ is atomic because workers reserve from it without the
// lock. open must succeed before records are handed on, and commit waits for the archive thread to
// end before it touches the writer.
std::int64_t archive_date(const index::CacheRecord& record,
                          std::int64_t run_time) {
  // Zero and negative times count as missing, so the next source is tried.
  if (record.last_modified > 0) return record.last_modified;
  if (record.last_accessed > 0) return record.last_accessed;
  if (!record.visited.empty()) {
    if (std::optional<std::int64_t> t = index::visit_time(record.visited)) {
      return *t;
    }
  }
  return run_time;
}

std::string archive_headers(std::string_view headers) {
  std::string out;
  while (!headers.empty()) {
    std::size_t end = headers.find('\n');
    end = end == std::string_view::npos ? headers.size() : end + 1;
    const std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end);
    // A line without a colon, such as "HTTP/1.0 200 OK", is compared whole and so kept. Upper case
    // makes "content-encoding: gzip" match too.
    const std::string name =
        naming::ascii_upper(line.substr(0, line.find(':')));
    if (name == "TRANSFER-ENCODING" || name == "CONTENT-ENCODING") continue;
    out.append(line);
  }
  return out;
}

void SpilledLines::add_index_line(std::string_view line) {
  // Equal lines are equal bytes: their numbers only keep the sort total.
  index_.add(line, index_count_++);
}

void SpilledLines::add_page_line(std::string_view line) {
  pages_.add({}, page_count_++, line);
}

// The callback cannot stop the merge, so once `failed` is set the remaining lines are passed over
// without calling the sink. An error of the merge itself takes precedence over the sink's.
Status SpilledLines::each(LinkSpill& spill, bool keyed, const LineSink& sink) {
  Status failed;
  Status merged = spill.merge(
      [&](std::string_view key, std::uint32_t, std::string_view payload) {
        if (failed.ok()) failed = sink(keyed ? key : payload);
      });
  return merged.ok() ? failed : merged;
}

Status SpilledLines::index_lines(const LineSink& sink) {
  return each(index_, true, sink);
}

Status SpilledLines::page_lines(const LineSink& sink) {
  return each(pages_, false, sink);
}

void SpilledLines::clear() {
  index_ = LinkSpill(beside_, run_bytes_);
  pages_ = LinkSpill(beside_, run_bytes_);
  index_count_ = 0;
  page_count_ = 0;
}

ArchiveFeed::~ArchiveFeed() {
  stop();
  writer_.abandon();
}

Status ArchiveFeed::open(const Settings& settings,
                         const index::CacheIndex& index,
                         std::int64_t run_time) {
  run_time_ = run_time;
  archive::ArchiveInfo info;
  info.software = "veska " VESKA_VERSION;
  info.index_path = index.path();
  info.index_form = std::string(index::form_name(index.form()));
  info.created = run_time;
  // The lines wait beside the package, unless it goes to a device written
  // in place (/dev/null): no scratch file in its folder then.
  platform::FileId id;
  platform::FileKind kind = platform::FileKind::kRegular;
  // A path that cannot be identified, such as a file not made yet, counts as a regular one.
  if (!settings.wacz.empty() && (!platform::identify(settings.wacz, id, kind) ||
                                 kind == platform::FileKind::kRegular)) {
    lines_ = std::make_unique<SpilledLines>(settings.wacz);
  }
  Status opened =
      writer_.open(settings.warc, settings.wacz, info, lines_.get());
  if (!opened.ok()) return opened;
  // Started last: after a failed open there is no thread, and stop() finds nothing to join.
  thread_ = std::thread([this] { work(); });
  return Status::done();
}

archive::ArchiveRecord ArchiveFeed::Item::record() const {
  archive::ArchiveRecord r;
  r.url = url;
  r.record_number = number;
  r.date = date;
  r.content_type = type;
  r.http_headers = headers;
  r.is_html = is_html;
  return r;
}

ArchiveFeed::Item ArchiveFeed::describe(const RecordJob& job) const {
  Item item;
  item.source = job.source;
  const index::CacheRecord& record = job.record;
  naming::ParsedUrl parsed = naming::parse_url(record.url);
  item.url = parsed.ok() ? parsed.url.href_without_fragment() : record.url;
  item.number = static_cast<std::uint64_t>(record.number);
  item.date = archive_date(record, run_time_);
  // The type is worked out from the URL as well, and is_html from the type, so these assignments
  // keep their order.
  item.type = naming::object_type(record.content_type, item.url);
  item.is_html = naming::is_html_type(item.type);
  item.headers = archive_headers(record.http_headers);
  return item;
}

void ArchiveFeed::after_transfer(RecordJob& job) const {
  // Only a record the listener will hear transferred is archived.
  if (job.kind != RecordJob::Kind::kTransfer || job.status.is_no_source() ||
      job.status.ends_run() || platform::stop_requested()) {
    return;
  }
  // Any failure here is met again on the archive thread, which then
  // prepares the record itself and reports it.
  try {
    const Item item = describe(job);
    platform::BinaryFile file;
    platform::FileInfo info;
    if (!file.open_read(item.source) || !file.info(info) || !info.is_regular) {
      return;
    }
    const auto size = static_cast<std::uint64_t>(info.size);
    bool hold = false;
    if (size <= kHoldAtMost) {
      // Adds first and checks after, so two workers cannot both take the last room. With
      // 16,700,000 bytes held, a payload of 100,000 would make 16,800,000, over the limit of
      // 16,777,216, and its reservation is taken back.
      hold = held_bytes_.fetch_add(size) + size <= kHeldLimit;
      if (!hold) held_bytes_ -= size;
    }
    auto prepared = std::make_unique<archive::PreparedRecord>();
    if (!writer_.prepare(item.record(), file, size, hold, *prepared).ok()) {
      if (hold) held_bytes_ -= size;
      return;
    }
    // The job and the queued Item share the record; whichever lets go last runs this deleter, on
    // its own thread, and returns the held bytes to the budget.
    job.archive_record.reset(prepared.release(),
                             [this](const archive::PreparedRecord* p) {
                               if (p->held) held_bytes_ -= p->size;
                               delete p;
                             });
  } catch (const std::bad_alloc&) {
    job.archive_record.reset();
  }
}

void ArchiveFeed::transferred(const RecordJob& job) {
  // A record whose cached file could not be read has no bytes to keep.
  if (job.status.is_no_source()) return;
  Item item = describe(job);
  item.prepared = job.archive_record;
  std::unique_lock lock(mutex_);
  if (queue_.size() >= kQueueLimit) {
    // Woken once half the queue is done, not for each record.
    room_waiting_ = true;
    // At 1024 waiting records the ordered thread sleeps until 512 are left. A failure must end the
    // wait too, since the archive thread then takes no more.
    room_.wait(lock, [this] {
      return queue_.size() <= kQueueLimit / 2 || failed_.is_fatal();
    });
    room_waiting_ = false;
  }
  if (failed_.is_fatal()) return;
  queue_.push_back(std::move(item));
  if (work_waiting_ && queue_.size() >= kWakeBatch) work_.notify_one();
}

void ArchiveFeed::work() {
  while (true) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      // The batch size matters only when the queue has run empty; until then records are taken one
      // after another without sleeping.
      if (queue_.empty() && !closing_) {
        work_waiting_ = true;
        work_.wait(lock,
                   [this] { return closing_ || queue_.size() >= kWakeBatch; });
        work_waiting_ = false;
      }
      // Still empty after the wait means closing_ is set. Records queued before closing are
      // written first.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      if (room_waiting_ && queue_.size() <= kQueueLimit / 2) room_.notify_one();
    }
    Status added;
    if (item.prepared && item.prepared->held) {
      added = writer_.add(item.prepared, nullptr);
    } else {
      // Opened here, not on the ordered thread, which the tree waits on.
      platform::BinaryFile file;
      platform::FileInfo info;
      if (!file.open_read(item.source) || !file.info(info) ||
          !info.is_regular) {
        continue;
      }
      const auto size = static_cast<std::uint64_t>(info.size);
      // The worker's preparation is used only if the file still has the size it was made from;
      // otherwise the record is built anew from the Item.
      added = item.prepared && item.prepared->size == size
                  ? writer_.add(item.prepared, &file)
                  : writer_.add(item.record(), file, size);
    }
    if (!added.ok()) {
      std::unique_lock lock(mutex_);
      failed_ = added;
      // Dropping the waiting Items also releases their prepared records.
      queue_.clear();
      room_.notify_one();
      return;
    }
  }
}

void ArchiveFeed::stop() {
  {
    std::unique_lock lock(mutex_);
    // Set under the lock, so that the archive thread cannot miss the wake-up between testing
    // closing_ and falling asleep.
    closing_ = true;
  }
  work_.notify_one();
  // commit() and the destructor both come here; the second call finds the thread already joined.
  if (thread_.joinable()) thread_.join();
}

Status ArchiveFeed::commit() {
  stop();
  // Read without the lock: the thread that sets failed_ has been joined.
  if (failed_.is_fatal()) {
    writer_.abandon();
    return failed_;
  }
  return writer_.commit();
}

}  // namespace veska::run
