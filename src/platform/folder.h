// Making the folders of the tree without ever entering a link, and taking
// back the ones a failed run made.
#ifndef VESKA_PLATFORM_FOLDER_H_
#define VESKA_PLATFORM_FOLDER_H_

#include <string>

namespace veska::platform {

enum class FolderResult {
  kExists,
  kMade,
  kLink,  // a symbolic link stands there: never followed
  kFailed,
};

// Makes the folder `path` unless a folder stands there already; a link
// there, whatever it names, is kLink. kFailed with errno set as make_dir
// (ENOTDIR where a file stands).
FolderResult make_folder_no_follow(const std::string& path);

// Removes the folder `path` when it is empty; failures are ignored.
void remove_empty_folder(const std::string& path);

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_FOLDER_H_
