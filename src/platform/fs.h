// The file-system services the program needs: folders, binary files, the
// one way a file is replaced, and the text of a system error.
#ifndef VESKA_PLATFORM_FS_H_
#define VESKA_PLATFORM_FS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/identity.h"

namespace veska::platform {

namespace system {
struct Occupant;
}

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

// The one form of a temporary name beside `target`: the process number
// keeps two runs apart, the count `attempt` finds a free name when a file
// is in the way. A replacement's and a scratch file's alike, so that a
// killed run's are swept the same way.
std::string temporary_name(const std::string& target, unsigned long attempt);

// The process number in the name of a temporary file of a replacement
// ("NAME.veskaPID-N"); none for a name of any other form.
std::optional<unsigned long> temporary_owner(std::string_view name);

// Removes from folder `path` the temporary files of replacements whose
// owner process is gone (a killed run's), and nothing else: not a name of
// another form, not a link or folder of that form, not a file of a running
// process. Returns how many it removed; 0 when the folder cannot be read.
std::size_t remove_stale_temporaries(const std::string& path);

// True for the errors of BinaryFile::copy_to that mean no copy in the kernel
// between these two files (another file system, a system without it).
bool kernel_copy_unsupported(int error_number);

// What fstat tells of an open file.
struct FileInfo {
  std::int64_t size = 0;
  bool is_regular = false;
  bool is_folder = false;
  FileKind kind = FileKind::kOther;
  FileId id;          // the same file, whatever path reached it
  unsigned mode = 0;  // POSIX permission bits; 0 on Windows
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
  // Reads up to `size` bytes from `offset` on; the file's position stays
  // where it was. The count read, 0 at the end, -1 with errno set on error.
  std::int64_t read_at(std::uint64_t offset, void* data, std::size_t size);
  // Writes all of `size` bytes, retrying short writes; false with errno set
  // when the file stores fewer (a full disk reports ENOSPC).
  [[nodiscard]] bool write_all(const void* data, std::size_t size);
  // Writes all of `size` bytes at `offset` (a header patched once what it
  // describes is written); the position where write_all goes on stays
  // where it was. False with errno set, as write_all.
  [[nodiscard]] bool write_at(std::uint64_t offset, const void* data,
                              std::size_t size);
  // Copies up to `size` bytes from this file's position to `out`'s inside
  // the kernel, where the system can: the count copied, 0 at the end, -1
  // with errno set on failure. kernel_copy_unsupported(errno) after a
  // failure says that reading and writing must do instead.
  std::int64_t copy_to(BinaryFile& out, std::size_t size);
  // Drops every byte of a file open for writing, which write_all then
  // writes from its start again; false with errno set.
  [[nodiscard]] bool start_over();
  // Flushes the data to the disk; false with errno set on failure.
  [[nodiscard]] bool sync();
  // Starts writing `size` bytes from `offset` on to the disk without
  // waiting, so that a later sync() finds little left (`size` 0: up to the
  // end); a hint, which does nothing where the system has no such call
  // (Windows).
  void start_writeback(std::uint64_t offset, std::uint64_t size);
  // False with errno set when closing fails.
  bool close();

 private:
  friend class ReplacementFile;
  bool open_with(const std::string& path, int flags);
  // Opens the device or pipe at `path` for writing, as it is.
  bool open_in_place(const std::string& path);
  // Creates a file without a name in `folder`, to be linked to one later;
  // false with errno set, EOPNOTSUPP where the system or the file system
  // cannot.
  bool open_unnamed(const std::string& folder);

  int fd_ = -1;
};

// A new version of a file, written where no name shows it and put in its
// place in one step when complete, so that whatever stops the process
// (kill -9 included) the target is the old version whole or the new one
// whole. On Linux the file is written without a name (O_TMPFILE) in the
// target's folder, so a killed run leaves nothing behind; where the file
// system cannot, and on Windows, under a temporary name beside the target,
// created exclusively (never an existing file) and removed on every path
// that does not commit. A temporary name that a killed run left has the form
// NAME.veskaPID-N and is removed by remove_stale_temporaries. A device or
// pipe at a followed target (/dev/null as BMLIST) is written to as it is
// (a FIFO refused); in the tree (Links::kReplace) it is replaced by the
// file, never written through.
class ReplacementFile {
 public:
  // How a target that is a symbolic link is treated.
  enum class Links {
    kFollow,   // the file the link names is replaced: the link stays
    kReplace,  // the link itself is replaced by the new file
  };
  // How the new version is put in place.
  enum class Placement {
    kBeside,  // always renamed over the target at commit
    // Where nothing stands at the target, the unnamed file is linked to its
    // name at commit (no rename to pay); otherwise, or where files cannot be
    // unnamed, as kBeside.
    kInPlaceWhenNew,
    // Only where nothing stands at the target, a link included: open fails
    // with EEXIST when anything does, and so does commit when something
    // appeared since. The target is never replaced.
    kNewOnly,
  };

  ReplacementFile() = default;
  ~ReplacementFile() { abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // A moved file keeps its temporary name: the new owner commits or
  // abandons it.
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;

  // Creates the new file in the folder of the target; it gets the
  // permissions of the file it replaces. False with errno set (EISDIR when
  // a folder stands at the target). kInPlaceWhenNew does not look at the
  // target before commit, where that error then comes instead. A character
  // device at a followed target (/dev/null) is written as it is; a FIFO or
  // socket there is refused (ENXIO), and with kReplace any such thing is
  // replaced by the file, never written through.
  // `first` is the first count tried in a temporary name: callers that
  // keep many new versions of one target at once give each its own, so
  // that none has to search past the others.
  [[nodiscard]] bool open(const std::string& target,
                          Links links = Links::kFollow,
                          Placement placement = Placement::kBeside,
                          unsigned long first = 0);
  BinaryFile& file() { return file_; }
  bool is_open() const { return file_.is_open(); }
  // The path that will be replaced, links resolved as asked.
  const std::string& target() const { return target_; }
  // True while a new version waits for commit() or abandon() under a
  // temporary name (after close_unplaced()).
  bool holds_file() const { return !temporary_.empty(); }
  // True when the commit renamed over a file at the target, so that its
  // folder must be synced for the new entry to last.
  bool renamed() const { return renamed_; }
  // The new file, whatever name it has (known once open).
  const FileId& id() const { return id_; }
  // Tells commit that the file `own` at the target is one this run put
  // where nothing stood: while it is still there, it is removed and the
  // new file takes its name, with no rename over it and so no folder to
  // sync. A kill between the two leaves the name missing, which no earlier
  // run had: a rerun makes it.
  void replace_own(const FileId& own) {
    own_ = own;
    has_own_ = true;
  }
  // True when the last commit put the file where nothing stood, or where
  // the own file of replace_own stood: the run's own file from then on.
  bool placed_new() const { return placed_new_; }

  // Closes the file and puts it in place. With `sync` the data reaches the
  // disk before it gets its name and the folder is synced after, so the new
  // version survives a power cut; without, the caller syncs the folder
  // later. False with errno set on any failure, and nothing new is left.
  [[nodiscard]] bool commit(bool sync = true);
  // Closes the file but leaves it unplaced, so that no descriptor is held
  // while it waits for commit(): an unnamed file is given a temporary name
  // first, as it would vanish with its descriptor. False with errno set on
  // failure, and nothing new is left.
  [[nodiscard]] bool close_unplaced();
  // Closes the file and puts it in place at once, keeping what stood at
  // the target under a temporary name, so that a runner with workers
  // places files off its ordered thread and can still take one back: a
  // file that finds nothing there is linked (placed_new); the own file of
  // replace_own is moved aside and the new one linked (placed_new); any
  // other file or link changes places with the new file, named for it,
  // in one step (renamed), its write-back started first as a rename over
  // a file starts it on ext4. Where files cannot be unnamed, as
  // close_unplaced. Once the record stands,
  // take_old gives the name of the kept version to remove; abandon and
  // take_back_new put it back.
  [[nodiscard]] bool place_keeping_old();
  // The temporary name of the version place_keeping_old kept, now the
  // caller's to remove; empty for none.
  std::string take_old() { return std::exchange(old_, {}); }
  // Removes the file the last commit or place_keeping_old placed new,
  // while it still stands at the target, and puts back a kept version.
  void take_back_new();
  // Closes and removes the new file; the target stays as it was.
  void abandon();

 private:
  // Creates the file under a free temporary name beside the target.
  bool create_temporary();
  // Gives the unnamed file a free temporary name beside the target.
  bool link_temporary();
  // Looks at what stands at the target (replaces_); a folder is EISDIR.
  bool inspect_target(system::Occupant& old);
  // Looks at what stands at the target when the unnamed file cannot take
  // its name: a file or link is replaced (a file's permissions kept), a
  // folder is EISDIR, a device or pipe is replaced with Links::kReplace and
  // EEXIST otherwise.
  bool take_over_target();
  // The end of a failed step: nothing is left, errno is kept.
  bool fail();
  // The end of a placement at a free target: the file closed, placed_new.
  bool close_placed();
  // place_keeping_old where the own file of replace_own stands.
  bool place_over_own();
  // Takes the new file's identity (id); fails as fail() does.
  bool take_id();
  // Removes the file at the target when it is the one of replace_own;
  // false when something else stands there.
  bool remove_own();
  // Gives the new file the permissions of the file it replaces, unless it
  // has them already.
  bool keep_permissions(const system::Occupant& old);

  BinaryFile file_;
  // The named file removed unless committed: a temporary name, or empty
  // (an unnamed file, a device).
  std::string temporary_;
  std::string target_;
  unsigned long first_ = 0;       // the first count of a temporary name
  bool in_place_ = false;         // a device written as it is
  bool unnamed_ = false;          // the file has no name yet
  bool link_at_target_ = false;   // commit links it at the target itself
  bool new_only_ = false;         // Placement::kNewOnly
  bool replace_devices_ = false;  // Links::kReplace: a device is replaced
  bool replaces_ = false;         // a file or link stands at the target
  bool renamed_ = false;          // the last commit renamed over a file
  bool placed_new_ = false;       // the last commit took a free name
  bool has_own_ = false;          // replace_own was told
  FileId own_;
  FileId id_;
  unsigned mode_ = 0;  // the new file's permissions, as take_id found them
  std::string old_;    // the kept version of place_keeping_old
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_FS_H_
