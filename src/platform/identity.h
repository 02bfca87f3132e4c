// What a path names as the file system sees it: the kind of file, its
// identity (device and inode), and the path with its links resolved. Used to
// tell that two spellings name one file.
#ifndef VESKA_PLATFORM_IDENTITY_H_
#define VESKA_PLATFORM_IDENTITY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veska::platform {

enum class FileKind {
  kRegular,
  kFolder,
  kFifo,
  kSocket,
  kCharDevice,
  kBlockDevice,
  kOther,
};

// The kind as a user reads it: "a FIFO", "a folder", ...
std::string_view kind_name(FileKind kind);

// One file, whatever path reached it: device and inode on POSIX, volume and
// file index on Windows.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend constexpr bool operator==(const FileId&, const FileId&) = default;
};

// The kind of a stat mode (POSIX S_IFMT bits).
FileKind kind_of_mode(unsigned mode);

// Stats `path`, following links; false with errno set when nothing is
// there or it cannot be examined.
bool identify(const std::string& path, FileId& id, FileKind& kind);

// True when `path` itself is a symbolic link.
bool is_symlink(const std::string& path);

// The names in folder `path` that may be symbolic links (is_symlink may be
// true), found in one read of the folder instead of a look at each file:
// every other name there is no link. False when the folder cannot be read,
// or holds more than `limit` such names or names of a kind the listing does
// not tell (`names` then empty): then each file must be looked at.
bool list_links(const std::string& path, std::size_t limit,
                std::vector<std::string>& names);

// `path` absolute, "." and ".." and repeated separators gone and every
// symbolic link resolved; a file not made yet gets its folder resolved and
// its name as written. Empty when neither exists.
// Windows: the full path name, without links (which need a privilege).
std::string resolved_path(std::string_view path);

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_IDENTITY_H_
