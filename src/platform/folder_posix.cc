// Folders of the tree on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder.h"

namespace veska::platform {

FolderResult make_folder_no_follow(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return FolderResult::kFailed;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return FolderResult::kMade;
  int saved = errno;
  struct stat st;
  if (saved == EEXIST && ::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return FolderResult::kLink;
    if (S_ISDIR(st.st_mode)) return FolderResult::kExists;
    saved = ENOTDIR;  // a file stands where the folder must go
  }
  errno = saved;
  return FolderResult::kFailed;
}

void remove_empty_folder(const std::string& path) {
  if (path.find('\0') == std::string::npos) ::rmdir(path.c_str());
}

}  // namespace veska::platform
