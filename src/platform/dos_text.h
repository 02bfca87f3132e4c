// DOS text files: CR LF read as one line end, a Ctrl-Z (0x1A) ends the input,
// lines read in pieces of at most 254 characters; text written with the
// platform's line end. All text the program reads or writes goes through here.
#ifndef VESKA_PLATFORM_DOS_TEXT_H_
#define VESKA_PLATFORM_DOS_TEXT_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/system.h"

namespace veska::platform {

// The longest piece of a line that one read returns (the newline counts).
inline constexpr std::size_t kPieceLength = 254;
inline constexpr int kEndOfInput = -1;
inline constexpr std::size_t kTextBufferSize = std::size_t{64} * 1024;

// Buffered reader of DOS text from a file or from memory. A CR directly
// before an LF is dropped, a lone CR is an ordinary character, and the first
// 0x1A ends the input. A read error also ends the input; failed() tells it.
class TextReader {
 public:
  TextReader();
  // Reads `memory` (not copied: it must outlive the reader) as if it were a
  // file's bytes.
  explicit TextReader(std::string_view memory);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path` for reading; false with errno set when it cannot be opened.
  [[nodiscard]] bool open(const std::string& path);
  // The reader's own buffer, for a caller that reads the first bytes of a
  // file into it itself (to look at them before deciding how to read on).
  std::span<unsigned char> raw_buffer();
  // Reads the first `head_size` bytes of raw_buffer() as the file's first
  // bytes, then the rest of `file`.
  void open(BinaryFile file, std::size_t head_size);
  // False with errno set when closing the file fails.
  bool close();
  // What fstat tells of the open file; false with errno set.
  [[nodiscard]] bool info(FileInfo& info) const { return file_.info(info); }

  // The next character (0 to 255), or kEndOfInput.
  int get() {
    if (pos_ == end_ && !fill()) return kEndOfInput;
    return buffer_[pos_++];
  }

  // The translated characters that can be had without another read; empty
  // only at the end of the input. consume() takes `n` of them.
  std::string_view peek() {
    if (pos_ == end_ && !fill()) return {};
    return std::string_view(reinterpret_cast<const char*>(&buffer_[pos_]),
                            end_ - pos_);
  }
  void consume(std::size_t n) { pos_ += n; }

  // Reads the next piece of a line into `piece`: at most kPieceLength
  // characters, stopping after a newline, which is kept. False at the end of
  // the input, with `piece` empty.
  bool read_piece(std::string& piece);

  // True when a read error, not the end of the file, ended the input.
  bool failed() const { return failed_; }
  // True when a Ctrl-Z ended the input and bytes followed it.
  bool cut_at_ctrl_z() const { return cut_at_ctrl_z_; }
  int error_number() const { return error_number_; }

 private:
  bool fill();
  bool more_after_block();

  BinaryFile file_;
  std::string_view memory_;    // what a reader of memory reads
  std::size_t head_size_ = 0;  // raw bytes the caller put in buffer_
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;  // no more raw bytes will be read
  bool pending_cr_ =
      false;  // a CR ended the last read; its follower is unknown
  bool failed_ = false;
  bool cut_at_ctrl_z_ = false;
  int error_number_ = 0;
};

// Buffered writer of text with the platform's line end (kLineEnd), to a file
// or to a string, which gets the bytes a file would get. Where the line end
// is "\n", a CR that stands right before a newline gets a CR LF line end, as
// DOS text mode writes it; where it is CR LF, every newline gets one. Either
// way a TextReader reads every text without a Ctrl-Z back exactly. After the
// first failure further writes are ignored; close() reports whether every write
// and the close itself succeeded.
class TextWriter {
 public:
  TextWriter();
  // Appends everything written to `*sink`.
  explicit TextWriter(std::string* sink);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates or truncates `path`; false with errno set when it cannot.
  [[nodiscard]] bool open(const std::string& path);
  // Writes a new version of `target` that replaces it only at close(), as
  // ReplacementFile does; false with errno set when it cannot be begun.
  [[nodiscard]] bool open_replacing(
      const std::string& target,
      ReplacementFile::Links links = ReplacementFile::Links::kFollow,
      ReplacementFile::Placement placement =
          ReplacementFile::Placement::kBeside,
      unsigned long first = 0);
  // True when close() renamed a replacement over an existing file.
  bool renamed() const { return replacement_.renamed(); }
  // As ReplacementFile's, for the replacement being written.
  void replace_own(const FileId& own) { replacement_.replace_own(own); }
  bool placed_new() const { return replacement_.placed_new(); }
  const FileId& id() const { return replacement_.id(); }

  void write(std::string_view text) {
    if (text.size() <= kTextBufferSize - used_) {
      text.copy(reinterpret_cast<char*>(&buffer_[used_]), text.size());
      used_ += text.size();
    } else {
      write_slow(text);
    }
  }
  void put(char c) {
    if (used_ == kTextBufferSize) flush();
    buffer_[used_++] = static_cast<unsigned char>(c);
  }

  // Writes out what is buffered; false once any write has failed.
  bool flush();
  // Flushes and closes; with `sync` the data also reaches the disk first.
  // A replacement is put in place here, and only when every write
  // succeeded. False when any write, the sync, the close or the rename
  // failed.
  bool close(bool sync = false);
  // For a replacement: flushes and closes, but leaves the new version
  // unplaced in `into`, whose owner commits or abandons it. False, and
  // nothing left, when any write or the close failed.
  // With `place`, as ReplacementFile::place_keeping_old.
  bool close_unplaced(ReplacementFile& into, bool place = false);
  // Closes without keeping anything: a replacement's temporary file is
  // removed and the target stays as it was.
  void abandon();
  bool is_open() const { return file_ != nullptr || sink_ != nullptr; }

  bool failed() const { return failed_; }
  int error_number() const { return error_number_; }

 private:
  // Forgets any earlier file and failure before an open.
  void start();
  // Records the first failure only.
  void fail(int error_number);
  void write_slow(std::string_view text);
  // flush() where the line end is CR LF.
  bool flush_crlf();
  // Hands `size` bytes to the file or the string; false once one fails.
  bool emit(const unsigned char* data, std::size_t size);

  BinaryFile plain_;
  ReplacementFile replacement_;
  BinaryFile* file_ = nullptr;  // plain_, replacement_'s file, or none
  std::string* sink_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  bool last_was_cr_ = false;  // the last byte handed on was a CR
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_DOS_TEXT_H_
