// The system calls behind the shared parts of fs.cc, one implementation per
// platform (fs_posix.cc, fs_win.cc). Internal to src/platform.
#ifndef VESKA_PLATFORM_FS_SYSTEM_H_
#define VESKA_PLATFORM_FS_SYSTEM_H_

#include <string>

#include "platform/identity.h"

namespace veska::platform::system {

inline bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// What stands at a path before a new version takes its place.
struct Occupant {
  bool exists = false;
  bool is_folder = false;
  bool is_link = false;    // a symbolic link, never followed here
  bool is_device = false;  // neither file, folder nor link: a device, a pipe
  bool is_char_device = false;  // a device such as /dev/null, no FIFO
  unsigned mode = 0;            // POSIX permission bits; 0 on Windows
};

// True when `path` itself (a link is not followed) is the file `id`.
// Windows: always false, so that a file there is renamed over.
bool is_file(const std::string& path, const FileId& id);

// Follows `path` through symbolic links to the name that is no link (it may
// not exist yet). False with errno set when a link cannot be read or the
// chain does not end. Windows: the name is taken as it is.
bool resolve_links(std::string& path);

// Fills `occupant` for `path` itself (a link is not followed); nothing there
// is no failure. False with errno set when the path cannot be examined.
bool inspect(const std::string& path, Occupant& occupant);

// A number that keeps the temporary names of two running programs apart.
unsigned long process_number();

// True when no process `number` runs (POSIX: kill answers ESRCH; Windows:
// it cannot be opened, or it has ended). A process that exists but may not
// be asked about counts as running.
bool process_gone(unsigned long number);

// Gives the unnamed open file `fd` (BinaryFile::open_unnamed) the name
// `name`, which must be free: EEXIST when anything stands there. False with
// errno set.
bool link_unnamed(int fd, const std::string& name);

// True for the errors of BinaryFile::open_unnamed that mean an unnamed file
// cannot be had here, so that a temporary name must do.
bool unnamed_unsupported(int error_number);

// Gives the open file `fd` the permissions of the file it replaces. False
// with errno set. Windows: nothing to give (the folder's rights apply).
bool keep_permissions(int fd, const Occupant& old);

// Puts `from` in the place of `to` in one step, replacing what is there.
// False with errno set.
bool replace(const std::string& from, const std::string& to);

// Gives the file or link `from` the further name `to` (a hard link, a link
// itself never followed); EEXIST when anything stands at `to`. Windows:
// ENOSYS, so that callers do without.
bool link_name(const std::string& from, const std::string& to);

// Gives the file `from` the name `to` in one step where nothing stands at
// `to`; EEXIST, and `from` left as it is, when anything does.
bool put_new(const std::string& from, const std::string& to);

// Swaps the names of `from` and `to`, both of which exist, in one step.
// False with errno set; ENOSYS where the system or the file system cannot
// (Windows: always).
bool exchange(const std::string& from, const std::string& to);

}  // namespace veska::platform::system
#endif  // VESKA_PLATFORM_FS_SYSTEM_H_
