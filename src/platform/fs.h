// The file-system services the program needs: folders, binary files, the
// one way a file is replaced, and the text of a system error.
#ifndef VESKA_PLATFORM_FS_H_
#define VESKA_PLATFORM_FS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/identity.h"

namespace veska::platform {

enum class DirResult { kExists, kMade, kFailed };

// Makes the directory `path` unless it exists already. kFailed, with errno
// set, when it can neither be found nor made (a file stands there, the parent
// is missing, the name is refused). A path holding a NUL byte is refused.
DirResult make_dir(const std::string& path);
bool is_dir(const std::string& path);
bool exists(const std::string& path);

// The system's description of `error_number`, an errno value (on Windows
// the system's error codes are mapped to those).
std::string error_text(int error_number);

// The current directory with "/" separators, empty when it cannot be had.
std::string current_dir();

// `path` made absolute against `current_dir` as the system resolves a
// relative name; an empty path stays empty. POSIX: a path that does not start
// with "/" gets `current_dir` and a "/" in front. Windows: "X:/...", a bare
// "X:" (the root of the drive, as the program joins "/" to a folder) and
// "//server/share/..." are absolute; "/..." goes on the drive of
// `current_dir`; "X:name" goes below `current_dir` when that is on drive X,
// else below the root of X; any other name below `current_dir`.
std::string absolute_path(std::string_view path, std::string_view current_dir);

// Removes a file; failures are ignored.
void remove_file(const std::string& path);

// Flushes the folder's entries (a rename, a new file) to the disk; false
// with errno set on failure.
bool sync_dir(const std::string& path);

// The folder part of `path`: "." for a bare name, "/" for a name at the root
// (on Windows also "X:/" for "X:/name" and "X:." for "X:name").
std::string folder_of(const std::string& path);

// The names of the regular files in folder `path` (no "." or ".."); false
// with errno set when the folder cannot be read.
bool list_files(const std::string& path, std::vector<std::string>& names);

// True for the errors of BinaryFile::copy_to that mean no copy in the kernel
// between these two files (another file system, a system without it).
bool kernel_copy_unsupported(int error_number);

// What fstat tells of an open file.
struct FileInfo {
  std::int64_t size = 0;
  bool is_regular = false;
  bool is_folder = false;
  FileKind kind = FileKind::kOther;
  FileId id;  // the same file, whatever path reached it
};

// A file opened for binary reading or writing through one descriptor. Every
// open first closes what the object held. Paths holding a NUL byte are
// refused (EINVAL), so they can never name a shorter path.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // False with errno set when the file cannot be opened. Never blocks: a
  // FIFO without a writer opens too, so that the caller can tell what it is
  // (info) before reading.
  [[nodiscard]] bool open_read(const std::string& path);
  // Creates or truncates `path` as an ordinary file.
  [[nodiscard]] bool open_write(const std::string& path);
  // Creates `path`, which must not exist: EEXIST when anything stands there,
  // a link included, which is never followed.
  [[nodiscard]] bool create_new(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // False with errno set when fstat fails.
  [[nodiscard]] bool info(FileInfo& info) const;
  // Reads up to `size` bytes; the count read, 0 at the end, -1 on error.
  std::int64_t read(void* data, std::size_t size);
  // Writes all of `size` bytes, retrying short writes; false with errno set
  // when the file stores fewer (a full disk reports ENOSPC).
  [[nodiscard]] bool write_all(const void* data, std::size_t size);
  // Copies up to `size` bytes from this file's position to `out`'s inside
  // the kernel, where the system can: the count copied, 0 at the end, -1
  // with errno set on failure. kernel_copy_unsupported(errno) after a
  // failure says that reading and writing must do instead.
  std::int64_t copy_to(BinaryFile& out, std::size_t size);
  // Flushes the data to the disk; false with errno set on failure.
  [[nodiscard]] bool sync();
  // False with errno set when closing fails.
  bool close();

 private:
  friend class ReplacementFile;
  bool open_with(const std::string& path, int flags);
  // Opens the device or pipe at `path` for writing, as it is.
  bool open_in_place(const std::string& path);

  int fd_ = -1;
};

// A new version of a file, written under a temporary name beside the file
// and put in its place in one step, so the old version survives every
// failure whole. The temporary name is created exclusively and is never an
// existing file; it is removed on every path that does not commit.
class ReplacementFile {
 public:
  // How a target that is a symbolic link is treated.
  enum class Links {
    kFollow,   // the file the link names is replaced: the link stays
    kReplace,  // the link itself is replaced by the new file
  };
  // Where the new version is written.
  enum class Placement {
    kBeside,  // always under a temporary name, renamed at commit
    // Where nothing stands at the target yet, it is created exclusively
    // and written in place (no rename to pay), and removed again unless
    // committed; otherwise as kBeside.
    kInPlaceWhenNew,
  };

  ReplacementFile() = default;
  ~ReplacementFile() { abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // A moved file keeps its temporary name: the new owner commits or
  // abandons it.
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;

  // Creates the temporary file in the folder of the target; it gets the
  // permissions of the file it replaces. A character device at a followed
  // target (/dev/null) is written as it is; a FIFO or socket there is
  // refused (ENXIO), and with kReplace any such thing is replaced by the
  // file, never written through. False with errno set.
  // `first` is the first count tried in the temporary name: callers that
  // keep many new versions of one target open at once give each its own,
  // so that none has to search past the others.
  [[nodiscard]] bool open(const std::string& target,
                          Links links = Links::kFollow,
                          Placement placement = Placement::kBeside,
                          unsigned long first = 0);
  BinaryFile& file() { return file_; }
  bool is_open() const { return file_.is_open(); }
  // The path that will be replaced, links resolved as asked.
  const std::string& target() const { return target_; }
  // True when commit will rename over an existing file (not in place).
  bool renames() const;
  // True while a new version waits for commit() or abandon().
  bool holds_file() const { return !temporary_.empty(); }

  // Closes and renames the temporary file over the target. With `sync` the
  // data reaches the disk before the rename and the folder is synced after
  // it, so the new version survives a power cut; without, the caller syncs
  // the folder later. False with errno set on any failure, and the
  // temporary file is gone.
  [[nodiscard]] bool commit(bool sync = true);
  // Closes the file but leaves it unplaced, so that no descriptor is held
  // while it waits for commit(); false with errno set when closing fails.
  [[nodiscard]] bool close_unplaced() { return file_.close(); }
  // Closes and removes the temporary file; the target stays as it was.
  void abandon();

 private:
  BinaryFile file_;
  // The file written and removed unless committed: a temporary name, or
  // the target itself when created in place; empty for a device.
  std::string temporary_;
  std::string target_;
  bool in_place_ = false;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_FS_H_
