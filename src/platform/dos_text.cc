// DOS text reading and platform text writing, buffered in 64 KiB blocks.
#include "platform/dos_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace veska::platform {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Not zeroed: every byte is written before it is read, and a reader and a
// writer are made for every page a run converts.
std::unique_ptr<unsigned char[]> new_buffer(std::size_t size) {
  return std::make_unique_for_overwrite<unsigned char[]>(size);
}

}  // namespace

TextReader::TextReader() : buffer_(new_buffer(kTextBufferSize + 1)) {}

TextReader::TextReader(std::string_view memory)
    : memory_(memory),
      from_memory_(true),
      buffer_(new_buffer(kTextBufferSize + 1)) {}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path) {
  close();
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  pos_ = end_ = 0;
  at_end_ = pending_cr_ = failed_ = false;
  return true;
}

bool TextReader::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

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
    if (from_memory_) {
      got = std::min(kTextBufferSize - have, memory_.size());
      memory_.copy(reinterpret_cast<char*>(&buffer_[have]), got);
      memory_.remove_prefix(got);
    } else if (fd_ >= 0) {
      ssize_t n;
      do {
        n = ::read(fd_, &buffer_[have], kTextBufferSize - have);
      } while (n < 0 && errno == EINTR);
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

TextWriter::TextWriter() : buffer_(new_buffer(kTextBufferSize)) {}

TextWriter::TextWriter(std::string* sink)
    : sink_(sink), buffer_(new_buffer(kTextBufferSize)) {}

TextWriter::~TextWriter() { close(); }

bool TextWriter::open(const std::string& path) {
  close();
  failed_ = false;
  error_number_ = 0;
  used_ = 0;
  last_was_cr_ = false;
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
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
  if (fd_ < 0) {
    failed_ = true;
    error_number_ = EBADF;
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // a full disk may store nothing and report no error
      failed_ = true;
      error_number_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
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

bool TextWriter::close(bool sync) {
  if (!is_open()) return !failed_;
  flush();
  if (fd_ >= 0) {
    if (sync && !failed_ && ::fsync(fd_) != 0) {
      failed_ = true;
      error_number_ = errno;
    }
    if (::close(fd_) != 0 && !failed_) {
      failed_ = true;
      error_number_ = errno;
    }
    fd_ = -1;
  }
  sink_ = nullptr;
  if (failed_) errno = error_number_;
  return !failed_;
}

}  // namespace veska::platform
