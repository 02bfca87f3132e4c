// Folders of the tree on Windows: a reparse point (a link or junction) is
// never entered.
#include <windows.h>

#include <cerrno>

#include "platform/folder.h"
#include "platform/fs.h"

namespace veska::platform {

FolderResult make_folder_no_follow(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FolderResult::kLink;
  }
  switch (make_dir(path)) {
    case DirResult::kExists:
      return FolderResult::kExists;
    case DirResult::kMade:
      return FolderResult::kMade;
    case DirResult::kFailed:
      break;
  }
  return FolderResult::kFailed;
}

void remove_empty_folder(const std::string& path) {
  if (path.find('\0') == std::string::npos) ::RemoveDirectoryA(path.c_str());
}

}  // namespace veska::platform
