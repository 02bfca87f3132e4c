// The WARC records go through one Output into the .warc file, the WACZ's
// archive/data.warc entry, or both; each record's digests are taken before
// its header is written, so nothing is patched and the package's SHA-256
// of data.warc is taken as the bytes go out.
#include "archive/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "archive/index_lines.h"
#include "archive/page_facts.h"
#include "archive/warc_fields.h"

namespace veska::archive {
namespace {

constexpr std::string_view kWarcName = "data.warc";
constexpr std::string_view kWarcEntry = "archive/data.warc";
constexpr std::string_view kIndexEntry = "indexes/index.cdxj";
constexpr std::string_view kPagesEntry = "pages/pages.jsonl";

Status write_failed() { return Status::fatal(FatalCode::kWrite, errno); }
Status out_of_memory() { return Status::fatal(FatalCode::kMemory, ENOMEM); }

std::string sha1_text(const Sha1::Digest& d) { return "sha1:" + base32(d); }

// The headers with the blank line that ends them.
std::string terminated_headers(std::string_view headers) {
  std::string out(headers);
  if (out.ends_with("\r\n\r\n") || out.ends_with("\n\n")) return out;
  if (out.ends_with("\n")) return out + "\r\n";
  return out + "\r\n\r\n";
}

// The media type without its parameters, as CDXJ's "mime" gives it.
std::string mime_of(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  return field_text(type);
}

// Reads `size` bytes of `file` at `offset` into `to`: kRead, with EIO when
// the file ends first.
Status read_exactly(platform::BinaryFile& file, std::uint64_t offset,
                    unsigned char* to, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const std::int64_t n = file.read_at(offset + got, to + got, size - got);
    if (n < 0) return Status::fatal(FatalCode::kRead, errno);
    if (n == 0) return Status::fatal(FatalCode::kRead, EIO);
    got += static_cast<std::size_t>(n);
  }
  return Status::done();
}

// Appends `"name": "value"` to the JSON object being written in `out`.
void append_json_field(std::string& out, std::string_view name,
                       std::string_view value) {
  if (!out.empty() && out.back() != '{') out += ", ";
  append_json_string(out, name);
  out += ": ";
  append_json_string(out, value);
}

}  // namespace

// Where the WARC bytes go: the .warc file, the WACZ's archive/data.warc
// entry, or both. The record thread gathers them into pieces: spans of the
// piece's own bytes (headers, payloads it reads) and of payloads the
// workers hold, which are not copied again. Each file takes every piece on
// a thread of its own, and the SHA-256 the package lists for data.warc is
// taken on a third, so that the record thread only gathers. A piece that
// every thread has taken is filled again. Each file's writeback starts as
// it grows, so that commit's sync finds little left.
class ArchiveWriter::Output {
 public:
  Output(platform::BinaryFile* warc, ZipWriter* zip,
         platform::BinaryFile* zip_file) {
    if (warc != nullptr) {
      Sink& sink = add_sink();
      sink.take = [warc, &sink](const Piece& piece) {
        for (const Span& span : piece.spans) {
          if (!warc->write_all(span.data, span.size)) return write_failed();
        }
        sink.written += piece.size;
        sink.write_back(*warc, sink.written);
        return Status::done();
      };
      // The .warc is whole: its sync overlaps the package's end. A failure
      // is kept here, as a second sync may not report it again.
      sink.close = [warc] {
        // A device written in place (/dev/null) has nothing to sync.
        platform::FileInfo info;
        if (!warc->info(info)) return write_failed();
        if (!info.is_regular) return Status::done();
        return warc->sync() ? Status::done() : write_failed();
      };
    }
    if (zip != nullptr) {
      add_sink().take = [this](const Piece& piece) {
        for (const Span& span : piece.spans) {
          sha256_.update(span.data, span.size);
        }
        return Status::done();
      };
      Sink& sink = add_sink();
      sink.take = [zip, zip_file, &sink](const Piece& piece) {
        for (const Span& span : piece.spans) {
          if (Status s = zip->write(span.data, span.size); !s.ok()) return s;
        }
        // The ZIP writer's buffer is not in the file yet.
        const std::uint64_t in_file = zip->size();
        sink.write_back(*zip_file, in_file > kPiece ? in_file - kPiece : 0);
        return Status::done();
      };
    }
    for (const auto& sink : sinks_) {
      sink->thread = std::thread([this, s = sink.get()] { sink_work(*s); });
    }
  }
  ~Output() { static_cast<void>(drain(false)); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Status write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
      if (Status s = room(); !s.ok()) return s;
      const std::size_t n = std::min(size, kPiece - filling_->used);
      std::memcpy(own_end(), bytes, n);
      bytes += n;
      size -= n;
      if (Status s = filled(n); !s.ok()) return s;
    }
    return Status::done();
  }
  Status write(std::string_view text) {
    return write(text.data(), text.size());
  }

  // Appends the first `size` bytes of `file`, read from offset 0 straight
  // into the pieces; `crc` hears them.
  Status write_file(platform::BinaryFile& file, std::uint64_t size,
                    Crc32& crc) {
    for (std::uint64_t at = 0; at < size;) {
      if (Status s = room(); !s.ok()) return s;
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(size - at, kPiece - filling_->used));
      if (Status s = read_exactly(file, at, own_end(), n); !s.ok()) return s;
      crc.update(own_end(), n);
      at += n;
      if (Status s = filled(n); !s.ok()) return s;
    }
    return Status::done();
  }

  // Appends the bytes `record` holds, kept alive until every thread has
  // taken them.
  Status write_held(const std::shared_ptr<const PreparedRecord>& record) {
    if (record->size == 0) return Status::done();
    if (Status s = room(); !s.ok()) return s;
    const auto n = static_cast<std::size_t>(record->size);
    filling_->spans.push_back({record->held.get(), n});
    filling_->last_own = false;
    filling_->size += n;
    filling_->keep.push_back(record);
    offset_ += n;
    return filling_->size >= kPiece ? hand_off() : Status::done();
  }

  // Hands on what is gathered and waits for every thread; nothing may be
  // written after.
  Status flush() { return drain(true); }

  std::uint64_t offset() const { return offset_; }
  // After flush().
  Sha256::Digest digest() { return sha256_.finish(); }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Pieces in all: the faster threads may run this far ahead of the
  // slowest.
  static constexpr std::size_t kPieces = 8;
  static constexpr std::uint64_t kWriteback = std::uint64_t{8} << 20;

  struct Span {
    const unsigned char* data;
    std::size_t size;
  };
  // Handed on once it holds kPiece bytes, or its own bytes are full.
  struct Piece {
    std::unique_ptr<unsigned char[]> own;  // kPiece bytes
    std::size_t used = 0;                  // of `own`
    std::size_t size = 0;                  // of every span
    std::vector<Span> spans;
    bool last_own = false;  // the last span is of `own`: it grows
    std::vector<std::shared_ptr<const PreparedRecord>> keep;
    std::size_t takers = 0;  // the threads yet to take it; guarded by mutex_
  };

  struct Sink {
    // Starts the writeback of `file` up to `end` once kWriteback more is
    // there.
    void write_back(platform::BinaryFile& file, std::uint64_t end) {
      if (end < started + kWriteback) return;
      file.start_writeback(started, end - started);
      started = end;
    }

    std::function<Status(const Piece&)> take;  // on the sink's thread
    std::function<Status()> close;  // after the last piece, on commit
    std::uint64_t written = 0;      // the sink's thread's
    std::uint64_t started = 0;      // the sink's thread's
    std::deque<Piece*> pieces;      // guarded by mutex_
    Status status;                  // guarded by mutex_
    std::thread thread;
  };

  Sink& add_sink() {
    sinks_.push_back(std::make_unique<Sink>());
    return *sinks_.back();
  }

  // The first failure of a thread, once it has stopped.
  Status failure() const {
    for (const auto& sink : sinks_) {
      if (sink->status.is_fatal()) return sink->status;
    }
    return Status::done();
  }

  unsigned char* own_end() const {
    return filling_->own.get() + filling_->used;
  }

  // Makes sure that a piece with room for own bytes is being filled.
  Status room() {
    if (filling_ != nullptr) return Status::done();
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] {
      return failure().is_fatal() || !free_.empty() || pieces_.size() < kPieces;
    });
    if (Status s = failure(); s.is_fatal()) return s;
    if (free_.empty()) {
      auto piece = std::make_unique<Piece>();
      piece->own.reset(new unsigned char[kPiece]);
      pieces_.push_back(std::move(piece));
      filling_ = pieces_.back().get();
    } else {
      filling_ = free_.back();
      free_.pop_back();
    }
    return Status::done();
  }

  // Counts `n` own bytes put at own_end(); hands the piece on when full.
  Status filled(std::size_t n) {
    Piece& piece = *filling_;
    if (piece.last_own) {
      piece.spans.back().size += n;
    } else {
      piece.spans.push_back({own_end(), n});
      piece.last_own = true;
    }
    piece.used += n;
    piece.size += n;
    offset_ += n;
    return piece.used == kPiece || piece.size >= kPiece ? hand_off()
                                                        : Status::done();
  }

  Status hand_off() {
    Piece* piece = filling_;
    filling_ = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (Status s = failure(); s.is_fatal()) return s;
      piece->takers = sinks_.size();
      for (const auto& sink : sinks_) sink->pieces.push_back(piece);
    }
    work_.notify_all();
    return Status::done();
  }

  // With `finish`, each file's close step runs after its last piece.
  Status drain(bool finish) {
    if (closed_) return failure();
    Status handed =
        filling_ != nullptr && filling_->size > 0 ? hand_off() : Status::done();
    {
      std::unique_lock lock(mutex_);
      closing_ = true;
      finishing_ = finish && handed.ok();
    }
    work_.notify_all();
    for (const auto& sink : sinks_) sink->thread.join();
    closed_ = true;
    return handed.ok() ? failure() : handed;
  }

  void sink_work(Sink& sink) {
    while (true) {
      Piece* piece = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return closing_ || !sink.pieces.empty(); });
        if (!sink.pieces.empty()) {
          piece = sink.pieces.front();
          sink.pieces.pop_front();
        }
      }
      Status s;
      if (piece != nullptr) {
        s = sink.take(*piece);
        std::unique_lock lock(mutex_);
        if (--piece->takers == 0) {
          // The last taker lets go of the held payloads, off the record
          // thread.
          piece->keep.clear();
          piece->spans.clear();
          piece->last_own = false;
          piece->used = 0;
          piece->size = 0;
          free_.push_back(piece);
          room_.notify_one();
        }
      } else if (finishing_ && sink.close) {
        s = sink.close();
      }
      if (piece == nullptr && s.ok()) return;
      if (!s.ok()) {
        std::unique_lock lock(mutex_);
        sink.status = s;
        sink.pieces.clear();
        room_.notify_all();
        return;
      }
    }
  }

  std::uint64_t offset_ = 0;
  Sha256 sha256_;  // the SHA-256 thread's until flush()
  std::vector<std::unique_ptr<Piece>> pieces_;  // the record thread's
  Piece* filling_ = nullptr;                    // the record thread's
  std::vector<Piece*> free_;                    // guarded by mutex_
  std::vector<std::unique_ptr<Sink>> sinks_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable work_;
  bool closing_ = false;    // guarded by mutex_
  bool finishing_ = false;  // guarded by mutex_
  bool closed_ = false;
};

void MemoryLines::add_index_line(std::string_view line) {
  index_.emplace_back(line);
}

void MemoryLines::add_page_line(std::string_view line) {
  pages_.emplace_back(line);
}

Status MemoryLines::index_lines(const LineSink& sink) {
  std::sort(index_.begin(), index_.end());
  for (const std::string& line : index_) {
    if (Status s = sink(line); !s.ok()) return s;
  }
  return Status::done();
}

Status MemoryLines::page_lines(const LineSink& sink) {
  for (const std::string& line : pages_) {
    if (Status s = sink(line); !s.ok()) return s;
  }
  return Status::done();
}

void MemoryLines::clear() {
  index_.clear();
  pages_.clear();
}

ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::~ArchiveWriter() { abandon(); }

Status ArchiveWriter::open(const std::string& warc_path,
                           const std::string& wacz_path,
                           const ArchiveInfo& info, LineStore* lines) {
  abandon();
  if (warc_path.empty() && wacz_path.empty()) {
    return Status::fatal(FatalCode::kOpenFile, EINVAL);
  }
  try {
    info_ = info;
    if (lines == nullptr) {
      if (!own_lines_) own_lines_ = std::make_unique<MemoryLines>();
      lines = own_lines_.get();
    }
    lines_ = lines;
    if (!warc_path.empty() && !warc_file_.open(warc_path)) {
      return Status::fatal(FatalCode::kOpenFile, errno);
    }
    if (!wacz_path.empty()) {
      if (!wacz_file_.open(wacz_path)) {
        const Status failed = Status::fatal(FatalCode::kOpenFile, errno);
        abandon();
        return failed;
      }
      zip_ = std::make_unique<ZipWriter>(wacz_file_.file());
      if (Status s = zip_->begin_entry(kWarcEntry); !s.ok()) return s;
    }
    out_ = std::make_unique<Output>(
        warc_path.empty() ? nullptr : &warc_file_.file(), zip_.get(),
        zip_ ? &wacz_file_.file() : nullptr);

    std::string fields = "software: " + field_text(info.software) + "\r\n";
    fields += "format: WARC File Format 1.1\r\n";
    fields += "cache-index: " + field_text(info.index_path) + "\r\n";
    fields += "cache-index-form: " + field_text(info.index_form) + "\r\n";
    Sha1 block;
    block.update(fields);
    warcinfo_id_ = "<urn:uuid:" +
                   name_uuid("warcinfo " + std::to_string(info.created) + " " +
                             printable_url(info.index_path)) +
                   ">";
    std::string header = "WARC/1.1\r\nWARC-Type: warcinfo\r\n";
    header += "WARC-Record-ID: " + warcinfo_id_ + "\r\n";
    header += "WARC-Date: " + iso_date(info.created) + "\r\n";
    header += "WARC-Filename: " + std::string(kWarcName) + "\r\n";
    header += "WARC-Block-Digest: " + sha1_text(block.finish()) + "\r\n";
    header += "Content-Type: application/warc-fields\r\n";
    header += "Content-Length: " + std::to_string(fields.size()) + "\r\n\r\n";
    header += fields;
    header += "\r\n\r\n";
    return out_->write(header);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Status ArchiveWriter::prepare(const ArchiveRecord& record,
                              platform::BinaryFile& payload, std::uint64_t size,
                              bool hold, PreparedRecord& out) const {
  // Without `hold` the bytes pass through a buffer that the thread's
  // allocator keeps at hand; its first fill holds the whole window searched
  // for a title.
  constexpr std::size_t kChunk = kTitleWindow;
  try {
    const bool response = !record.http_headers.empty();
    const std::string headers =
        response ? terminated_headers(record.http_headers) : std::string();
    Sha1 block_sha;
    Sha1 payload_sha;
    Crc32 crc;
    block_sha.update(headers);
    std::unique_ptr<unsigned char[]> buffer(
        new unsigned char[hold ? static_cast<std::size_t>(size) : kChunk]);
    std::string title;
    for (std::uint64_t at = 0; at < size;) {
      const auto n = static_cast<std::size_t>(
          hold ? size : std::min<std::uint64_t>(kChunk, size - at));
      unsigned char* to = buffer.get() + (hold ? at : 0);
      if (Status s = read_exactly(payload, at, to, n); !s.ok()) return s;
      if (response) block_sha.update(to, n);
      payload_sha.update(to, n);
      // Bytes held are the bytes written: only a second read is checked.
      if (!hold) crc.update(to, n);
      if (at == 0 && record.is_html) {
        title = page_title(std::string_view(reinterpret_cast<const char*>(to),
                                            std::min(n, kTitleWindow)));
      }
      at += n;
    }
    const Sha1::Digest payload_digest = payload_sha.finish();
    const std::string payload_text = sha1_text(payload_digest);
    const std::string url = printable_url(record.url);
    const std::string uuid = name_uuid(
        url + " " + std::to_string(record.record_number) + " " + payload_text);
    const std::string date = iso_date(record.date);
    const std::string content_type =
        record.content_type.empty() ? std::string("application/octet-stream")
                                    : field_text(record.content_type);
    const std::uint64_t length = headers.size() + size;

    std::string& header = out.header;
    header = "WARC/1.1\r\n";
    header += response ? "WARC-Type: response\r\n" : "WARC-Type: resource\r\n";
    header += "WARC-Record-ID: <urn:uuid:" + uuid + ">\r\n";
    header += "WARC-Warcinfo-ID: " + warcinfo_id_ + "\r\n";
    header += "WARC-Target-URI: " + url + "\r\n";
    header += "WARC-Date: " + date + "\r\n";
    header += "WARC-Block-Digest: " +
              (response ? sha1_text(block_sha.finish()) : payload_text) +
              "\r\n";
    header += "WARC-Payload-Digest: " + payload_text + "\r\n";
    header += "Content-Type: ";
    header += response ? "application/http; msgtype=response" : content_type;
    header += "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    header += headers;
    out.size = size;
    out.crc32 = crc.value();
    out.held = hold ? std::move(buffer) : nullptr;
    out.index_head.clear();
    out.page_line.clear();
    if (!zip_) return Status::done();

    std::string& line = out.index_head;
    line = surt(url) + " " + cdx_timestamp(record.date) + " {";
    append_json_field(line, "url", url);
    append_json_field(line, "mime", mime_of(content_type));
    if (const int status = response ? http_status(headers) : 0; status > 0) {
      append_json_field(line, "status", std::to_string(status));
    }
    append_json_field(line, "digest", base32(payload_digest));
    if (record.is_html) {
      std::string& page = out.page_line;
      page = "{";
      append_json_field(page, "id", uuid);
      append_json_field(page, "url", url);
      append_json_field(page, "ts", date);
      if (!title.empty()) append_json_field(page, "title", title);
      page += "}\n";
    }
    return Status::done();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Status ArchiveWriter::add(const std::shared_ptr<const PreparedRecord>& record,
                          platform::BinaryFile* payload) {
  if (!out_) return Status::fatal(FatalCode::kWrite, EINVAL);  // not open
  try {
    const PreparedRecord& prepared = *record;
    const std::uint64_t offset = out_->offset();
    if (Status s = out_->write(prepared.header); !s.ok()) return s;
    if (prepared.held) {
      if (Status s = out_->write_held(record); !s.ok()) return s;
    } else {
      if (payload == nullptr) return Status::fatal(FatalCode::kRead, EINVAL);
      Crc32 crc;
      if (Status s = out_->write_file(*payload, prepared.size, crc); !s.ok()) {
        return s;
      }
      // The bytes must be those digested (a CRC-32 is a check enough, at a
      // tenth of the cost).
      if (crc.value() != prepared.crc32) {
        return Status::fatal(FatalCode::kRead, EIO);
      }
    }
    if (Status s = out_->write("\r\n\r\n"); !s.ok()) return s;
    if (!zip_) return Status::done();
    std::string line = prepared.index_head;
    append_json_field(line, "length", std::to_string(out_->offset() - offset));
    append_json_field(line, "offset", std::to_string(offset));
    append_json_field(line, "filename", kWarcName);
    line += "}\n";
    lines_->add_index_line(line);
    if (!prepared.page_line.empty()) lines_->add_page_line(prepared.page_line);
    return Status::done();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Status ArchiveWriter::add(const ArchiveRecord& record,
                          platform::BinaryFile& payload, std::uint64_t size) {
  if (!out_) return Status::fatal(FatalCode::kWrite, EINVAL);
  auto prepared = std::make_shared<PreparedRecord>();
  if (Status s = prepare(record, payload, size, size <= kHoldAtMost, *prepared);
      !s.ok()) {
    return s;
  }
  return add(prepared, &payload);
}

Status ArchiveWriter::finish_package() {
  if (Status s = zip_->end_entry(); !s.ok()) return s;
  struct Resource {
    std::string_view path;
    std::string hash;
    std::uint64_t bytes;
  };
  std::vector<Resource> resources;
  resources.push_back({kWarcEntry, hex_lower(out_->digest()), out_->offset()});

  auto write_lines = [&](std::string_view path, std::string_view first,
                         auto lines) {
    if (Status s = zip_->begin_entry(path); !s.ok()) return s;
    Sha256 sha;
    sha.update(first);
    std::uint64_t bytes = first.size();
    if (Status s = zip_->write(first); !s.ok()) return s;
    Status each = (lines_->*lines)([&](std::string_view line) {
      sha.update(line);
      bytes += line.size();
      return zip_->write(line);
    });
    if (!each.ok()) return each;
    resources.push_back({path, hex_lower(sha.finish()), bytes});
    return zip_->end_entry();
  };
  if (Status s = write_lines(kIndexEntry, "", &LineStore::index_lines);
      !s.ok()) {
    return s;
  }
  constexpr std::string_view kPagesHeader =
      R"({"format": "json-pages-1.0", "id": "pages", "title": "All Pages"})"
      "\n";
  if (Status s = write_lines(kPagesEntry, kPagesHeader, &LineStore::page_lines);
      !s.ok()) {
    return s;
  }

  std::string package = "{\n  \"profile\": \"data-package\",\n";
  package += "  \"resources\": [\n";
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    std::string entry = "{";
    append_json_field(entry, "name", r.path.substr(r.path.rfind('/') + 1));
    append_json_field(entry, "path", r.path);
    append_json_field(entry, "hash", "sha256:" + r.hash);
    entry += ", \"bytes\": " + std::to_string(r.bytes) + "}";
    package += "    " + entry + (i + 1 < resources.size() ? ",\n" : "\n");
  }
  package += "  ],\n";
  package += "  \"wacz_version\": \"1.1.1\",\n";
  std::string software;
  append_json_string(software, info_.software);
  package += "  \"software\": " + software + ",\n";
  package += "  \"created\": \"" + iso_date(info_.created) + "\"\n}\n";
  if (Status s = zip_->add_entry("datapackage.json", package); !s.ok())
    return s;

  Sha256 package_sha;
  package_sha.update(package);
  const std::string digest =
      "{\n  \"path\": \"datapackage.json\",\n  \"hash\": \"sha256:" +
      hex_lower(package_sha.finish()) + "\"\n}\n";
  if (Status s = zip_->add_entry("datapackage-digest.json", digest); !s.ok()) {
    return s;
  }
  return zip_->finish();
}

Status ArchiveWriter::commit() {
  if (!out_) return Status::fatal(FatalCode::kWrite, EINVAL);
  try {
    if (Status s = out_->flush(); !s.ok()) return s;
    if (zip_) {
      if (Status s = finish_package(); !s.ok()) return s;
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  // Both are complete before either is put in place.
  if (warc_file_.is_open() && !warc_file_.commit()) return write_failed();
  if (wacz_file_.is_open() && !wacz_file_.commit()) return write_failed();
  abandon();
  return Status::done();
}

void ArchiveWriter::abandon() {
  out_.reset();
  zip_.reset();
  warc_file_.abandon();
  wacz_file_.abandon();
  if (lines_ != nullptr) lines_->clear();
  lines_ = nullptr;
}

}  // namespace veska::archive
