// DOS text reading and platform text writing, buffered in 64 KiB blocks.
#include "platform/dos_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace veska::platform {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// Not zeroed: every byte is written before it is read, and a reader and a
// writer are made for every page a run converts.
std::unique_ptr<unsigned char[]> new_buffer(std::size_t size) {
  return std::make_unique_for_overwrite<unsigned char[]>(size);
}

// Where every newline gets a CR, flush() widens the buffer in place: it has
// room for a CR before each of its bytes.
std::size_t writer_buffer_size() { return kTextBufferSize * kLineEnd.size(); }

}  // namespace

TextReader::TextReader() : buffer_(new_buffer(kTextBufferSize + 1)) {}

TextReader::TextReader(std::string_view memory)
    : memory_(memory), buffer_(new_buffer(kTextBufferSize + 1)) {}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path) {
  pos_ = end_ = 0;
  at_end_ = pending_cr_ = failed_ = cut_at_ctrl_z_ = false;
  error_number_ = 0;
  return file_.open_read(path);
}

std::span<unsigned char> TextReader::raw_buffer() {
  return {buffer_.get(), kTextBufferSize};
}

void TextReader::open(BinaryFile file, std::size_t head_size) {
  pos_ = end_ = 0;
  at_end_ = pending_cr_ = failed_ = cut_at_ctrl_z_ = false;
  error_number_ = 0;
  file_ = std::move(file);
  head_size_ = std::min(head_size, kTextBufferSize);
}

bool TextReader::close() { return file_.close(); }

// Reads the next raw block and translates it in place: the input is cut at
// the first Ctrl-Z, and a CR directly before an LF is dropped. A CR at the end
// of a block is held back until the next block shows what follows it.
bool TextReader::fill() {
  pos_ = end_ = 0;
  while (end_ == 0) {
    if (at_end_) {
      if (!pending_cr_) return false;
      pending_cr_ = false;  // a CR at the very end is an ordinary character
      buffer_[0] = '\r';
      end_ = 1;
      return true;
    }
    std::size_t have = 0;
    if (pending_cr_) {
      buffer_[have++] = '\r';
      pending_cr_ = false;
    }
    std::size_t got = 0;
    if (head_size_ > 0) {  // read by the caller into the buffer: have is 0
      got = head_size_;
      head_size_ = 0;
    } else if (!memory_.empty()) {
      got = std::min(kTextBufferSize - have, memory_.size());
      memory_.copy(reinterpret_cast<char*>(&buffer_[have]), got);
      memory_.remove_prefix(got);
    } else if (file_.is_open()) {
      std::int64_t n = file_.read(&buffer_[have], kTextBufferSize - have);
      if (n < 0) {
        failed_ = true;
        error_number_ = errno;
        n = 0;
      }
      got = static_cast<std::size_t>(n);
    }
    if (got == 0) at_end_ = true;
    std::size_t size = have + got;
    if (void* z = std::memchr(&buffer_[have], kCtrlZ, got)) {
      size = static_cast<std::size_t>(static_cast<unsigned char*>(z) -
                                      buffer_.get());
      at_end_ = true;
      cut_at_ctrl_z_ = size + 1 < have + got || more_after_block();
    }
    // Drop every CR that an LF follows, moving the rest down.
    unsigned char* data = buffer_.get();
    std::size_t out = 0;
    std::size_t in = 0;
    while (in < size) {
      void* cr = std::memchr(data + in, '\r', size - in);
      std::size_t stop =
          cr ? static_cast<std::size_t>(static_cast<unsigned char*>(cr) - data)
             : size;
      if (out != in) std::memmove(data + out, data + in, stop - in);
      out += stop - in;
      in = stop;
      if (in == size) break;
      if (in + 1 == size) {
        if (at_end_) {
          data[out++] = '\r';
        } else {
          pending_cr_ = true;
        }
        in = size;
      } else if (data[in + 1] == '\n') {
        ++in;  // the LF is copied with the next run
      } else {
        data[out++] = '\r';
        ++in;
      }
    }
    end_ = out;
  }
  return true;
}

// Whether anything follows the block just read, for a Ctrl-Z that was its
// last byte: one more byte is asked for, and never used.
bool TextReader::more_after_block() {
  if (!memory_.empty() || head_size_ > 0) return true;
  if (!file_.is_open()) return false;
  unsigned char probe;
  return file_.read(&probe, 1) > 0;
}

bool TextReader::read_piece(std::string& piece) {
  piece.clear();
  while (piece.size() < kPieceLength) {
    std::string_view run = peek();
    if (run.empty()) break;
    std::size_t room = kPieceLength - piece.size();
    if (run.size() > room) run = run.substr(0, room);
    std::size_t nl = run.find('\n');
    if (nl != std::string_view::npos) {
      piece.append(run.substr(0, nl + 1));
      consume(nl + 1);
      return true;
    }
    piece.append(run);
    consume(run.size());
  }
  return !piece.empty();
}

TextWriter::TextWriter() : buffer_(new_buffer(writer_buffer_size())) {}

TextWriter::TextWriter(std::string* sink)
    : sink_(sink), buffer_(new_buffer(writer_buffer_size())) {}

// A replacement is committed only by an explicit close(): one left open on
// a path of failure must not take the place of the old file.
TextWriter::~TextWriter() {
  if (file_ == &plain_ || sink_ != nullptr) {
    close();
  } else {
    abandon();
  }
}

void TextWriter::start() {
  abandon();
  failed_ = false;
  error_number_ = 0;
  used_ = 0;
  last_was_cr_ = false;
}

bool TextWriter::open(const std::string& path) {
  start();
  if (!plain_.open_write(path)) return false;
  file_ = &plain_;
  return true;
}

bool TextWriter::open_replacing(const std::string& target,
                                ReplacementFile::Links links,
                                ReplacementFile::Placement placement,
                                unsigned long first) {
  start();
  if (!replacement_.open(target, links, placement, first)) return false;
  file_ = &replacement_.file();
  return true;
}

void TextWriter::write_slow(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kTextBufferSize && !flush()) return;
    std::size_t n = std::min(text.size(), kTextBufferSize - used_);
    text.copy(reinterpret_cast<char*>(&buffer_[used_]), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool TextWriter::emit(const unsigned char* data, std::size_t size) {
  if (sink_ != nullptr) {
    sink_->append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  if (file_ == nullptr) {
    failed_ = true;
    error_number_ = EBADF;
    return false;
  }
  if (!file_->write_all(data, size)) {
    failed_ = true;
    error_number_ = errno;
    return false;
  }
  return true;
}

// A CR right before a newline would read back as part of a CR LF line end,
// so it is written with a CR of its own before the newline. CRs are rare in
// text, so the buffer goes out in one piece when it holds none.
bool TextWriter::flush() {
  if (failed_) {
    used_ = 0;
    return false;
  }
  if (used_ == 0) return true;
  if (kLineEnd.size() == 2) return flush_crlf();
  static constexpr unsigned char kCr = '\r';
  const unsigned char* data = buffer_.get();
  std::size_t start = 0;
  if (last_was_cr_ && data[0] == '\n' && !emit(&kCr, 1)) start = used_;
  while (start < used_) {
    const void* cr = std::memchr(data + start, '\r', used_ - start);
    std::size_t stop = cr == nullptr
                           ? used_
                           : static_cast<std::size_t>(
                                 static_cast<const unsigned char*>(cr) - data) +
                                 1;
    if (!emit(data + start, stop - start)) break;
    if (stop < used_ && data[stop] == '\n' && !emit(&kCr, 1)) break;
    start = stop;
  }
  last_was_cr_ = data[used_ - 1] == '\r';
  used_ = 0;
  return !failed_;
}

// Every newline gets a CR in front: the buffer is widened from its end down,
// so that it goes out in one write.
bool TextWriter::flush_crlf() {
  unsigned char* data = buffer_.get();
  constexpr unsigned char kNewline = '\n';
  const auto newlines =
      static_cast<std::size_t>(std::count(data, data + used_, kNewline));
  const std::size_t size = used_ + newlines;
  // The distance between `out` and `in` is the count of newlines below.
  std::size_t in = used_;
  std::size_t out = size;
  while (out != in) {
    data[--out] = data[--in];
    if (data[in] == kNewline) data[--out] = '\r';
  }
  used_ = 0;
  return emit(data, size);
}

bool TextWriter::close(bool sync) {
  if (!is_open()) return !failed_;
  flush();
  if (file_ == &plain_) {
    if (sync && !failed_ && !plain_.sync()) fail(errno);
    if (!plain_.close()) fail(errno);
  } else if (file_ != nullptr) {
    if (failed_) {
      replacement_.abandon();
    } else if (!replacement_.commit(sync)) {
      fail(errno);
    }
  }
  file_ = nullptr;
  sink_ = nullptr;
  if (failed_) errno = error_number_;
  return !failed_;
}

bool TextWriter::close_unplaced(ReplacementFile& into, bool place) {
  if (file_ != &replacement_.file()) {
    fail(EBADF);
  } else {
    flush();
    if (!failed_ && !(place ? replacement_.place_keeping_old()
                            : replacement_.close_unplaced())) {
      fail(errno);
    }
  }
  if (failed_) {
    abandon();
    errno = error_number_;
    return false;
  }
  into = std::move(replacement_);
  file_ = nullptr;
  sink_ = nullptr;
  return true;
}

void TextWriter::abandon() {
  plain_.close();
  replacement_.abandon();
  file_ = nullptr;
  sink_ = nullptr;
  used_ = 0;
}

void TextWriter::fail(int error_number) {
  if (failed_) return;
  failed_ = true;
  error_number_ = error_number;
}

}  // namespace veska::platform
