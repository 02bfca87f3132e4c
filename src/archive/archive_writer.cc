// The WARC records go through one Output into the .warc file, the WACZ's
// archive/data.warc entry, or both; each record's digests are taken before
// its header is written, so nothing is patched and the package's SHA-256
// of data.warc is taken as the bytes go out.
#include "archive/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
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
// entry, or both. The record thread gathers them into pieces; each file
// takes them on a thread of its own (the ZIP side with the SHA-256 the
// package lists for data.warc), both from the same piece, so that the
// record thread only reads and digests. Each file's writeback starts as it
// grows, so that commit's sync finds little left.
class ArchiveWriter::Output {
 public:
  Output(platform::BinaryFile* warc, ZipWriter* zip,
         platform::BinaryFile* zip_file) {
    piece_.reserve(kPiece);
    if (warc != nullptr) {
      sinks_.push_back(std::make_unique<Sink>());
      Sink& sink = *sinks_.back();
      sink.take = [warc, &sink](const Piece& piece) {
        if (!warc->write_all(piece.data(), piece.size())) {
          return write_failed();
        }
        sink.written += piece.size();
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
      sinks_.push_back(std::make_unique<Sink>());
      Sink& sink = *sinks_.back();
      sink.take = [this, zip, zip_file, &sink](const Piece& piece) {
        sha256_.update(piece.data(), piece.size());
        if (Status s = zip->write(piece.data(), piece.size()); !s.ok()) {
          return s;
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
    offset_ += size;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const std::size_t n = std::min(size, kPiece - piece_.size());
      piece_.insert(piece_.end(), bytes, bytes + n);
      bytes += n;
      size -= n;
      if (piece_.size() == kPiece) {
        if (Status s = hand_off(); !s.ok()) return s;
      }
    }
    return Status::done();
  }
  Status write(std::string_view text) {
    return write(text.data(), text.size());
  }

  // Hands on what is gathered and waits for both files; nothing may be
  // written after.
  Status flush() { return drain(true); }

  std::uint64_t offset() const { return offset_; }
  // After flush().
  Sha256::Digest digest() { return sha256_.finish(); }

 private:
  using Piece = std::vector<unsigned char>;
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kPieces = 4;  // waiting for one file
  static constexpr std::uint64_t kWriteback = std::uint64_t{8} << 20;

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
    std::deque<std::shared_ptr<const Piece>> pieces;  // guarded by mutex_
    Status status;                                    // guarded by mutex_
    std::thread thread;
  };

  // The first failure of a file, once it has stopped.
  Status failure() const {
    for (const auto& sink : sinks_) {
      if (sink->status.is_fatal()) return sink->status;
    }
    return Status::done();
  }

  Status hand_off() {
    auto piece = std::make_shared<const Piece>(std::move(piece_));
    piece_ = Piece();
    piece_.reserve(kPiece);
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] {
      return failure().is_fatal() ||
             std::all_of(sinks_.begin(), sinks_.end(), [](const auto& sink) {
               return sink->pieces.size() < kPieces;
             });
    });
    if (Status s = failure(); s.is_fatal()) return s;
    for (const auto& sink : sinks_) sink->pieces.push_back(piece);
    lock.unlock();
    work_.notify_all();
    return Status::done();
  }

  // With `finish`, each file's close step runs after its last piece.
  Status drain(bool finish) {
    if (closed_) return failure();
    Status handed = piece_.empty() ? Status::done() : hand_off();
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
      std::shared_ptr<const Piece> piece;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return closing_ || !sink.pieces.empty(); });
        if (!sink.pieces.empty()) {
          piece = std::move(sink.pieces.front());
          sink.pieces.pop_front();
        }
      }
      Status s;
      if (piece) {
        room_.notify_one();
        s = sink.take(*piece);
      } else if (finishing_ && sink.close) {
        s = sink.close();
      }
      if (!piece && s.ok()) return;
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
  Sha256 sha256_;  // the ZIP side's until flush()
  Piece piece_;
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
    buffer_.resize(kPayloadBuffer);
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

Status ArchiveWriter::read_payload(platform::BinaryFile& payload,
                                   std::uint64_t offset, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::int64_t n =
        payload.read_at(offset + got, buffer_.data() + got, size - got);
    if (n < 0) return Status::fatal(FatalCode::kRead, errno);
    if (n == 0) return Status::fatal(FatalCode::kRead, EIO);
    got += static_cast<std::size_t>(n);
  }
  return Status::done();
}

Status ArchiveWriter::add(const ArchiveRecord& record,
                          platform::BinaryFile& payload, std::uint64_t size) {
  if (!out_) return Status::fatal(FatalCode::kWrite, EINVAL);  // not open
  try {
    const bool response = !record.http_headers.empty();
    const std::string headers =
        response ? terminated_headers(record.http_headers) : std::string();
    const bool whole = size <= kPayloadBuffer;

    // First pass: the digests and the title. A resource record's block is
    // its payload: one digest serves both.
    Sha1 block_sha;
    Sha1 payload_sha;
    Crc32 payload_crc;
    block_sha.update(headers);
    std::string title;
    for (std::uint64_t at = 0; at < size; at += kPayloadBuffer) {
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(kPayloadBuffer, size - at));
      if (Status s = read_payload(payload, at, n); !s.ok()) return s;
      if (response) block_sha.update(buffer_.data(), n);
      payload_sha.update(buffer_.data(), n);
      if (!whole) payload_crc.update(buffer_.data(), n);
      if (at == 0 && record.is_html) {
        title = page_title(
            std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                             std::min(n, kTitleWindow)));
      }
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

    std::string header = "WARC/1.1\r\n";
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

    const std::uint64_t offset = out_->offset();
    if (Status s = out_->write(header); !s.ok()) return s;
    if (whole) {
      if (Status s =
              out_->write(buffer_.data(), static_cast<std::size_t>(size));
          !s.ok()) {
        return s;
      }
    } else {
      // Second pass: the bytes, which must be those digested (a CRC-32 is
      // a check enough, at a tenth of the cost).
      Crc32 again;
      for (std::uint64_t at = 0; at < size; at += kPayloadBuffer) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPayloadBuffer, size - at));
        if (Status s = read_payload(payload, at, n); !s.ok()) return s;
        again.update(buffer_.data(), n);
        if (Status s = out_->write(buffer_.data(), n); !s.ok()) return s;
      }
      if (again.value() != payload_crc.value()) {
        return Status::fatal(FatalCode::kRead, EIO);
      }
    }
    if (Status s = out_->write("\r\n\r\n"); !s.ok()) return s;
    if (!zip_) return Status::done();

    std::string line = surt(url) + " " + cdx_timestamp(record.date) + " {";
    append_json_field(line, "url", url);
    append_json_field(line, "mime", mime_of(content_type));
    if (const int status = response ? http_status(headers) : 0; status > 0) {
      append_json_field(line, "status", std::to_string(status));
    }
    append_json_field(line, "digest", base32(payload_digest));
    append_json_field(line, "length", std::to_string(out_->offset() - offset));
    append_json_field(line, "offset", std::to_string(offset));
    append_json_field(line, "filename", kWarcName);
    line += "}\n";
    lines_->add_index_line(line);
    if (record.is_html) {
      std::string page = "{";
      append_json_field(page, "id", uuid);
      append_json_field(page, "url", url);
      append_json_field(page, "ts", date);
      if (!title.empty()) append_json_field(page, "title", title);
      page += "}\n";
      lines_->add_page_line(page);
    }
    return Status::done();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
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
