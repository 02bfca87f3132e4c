// File identity and resolved paths on POSIX systems.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fs.h"
#include "platform/identity.h"

namespace veska::platform {

// Asks the system what a path names: stat looks through links for identity and kind, lstat looks
// at the link itself, one folder read gathers link names, and realpath gives the resolved form.
// The functions keep no state between calls, and identify hands its mode bits to kind_of_mode. A
// path with a NUL inside is turned away before the system sees it, since c_str() would end there
// and name a shorter path.
FileKind kind_of_mode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return FileKind::kRegular;
    case S_IFDIR:
      return FileKind::kFolder;
    case S_IFIFO:
      return FileKind::kFifo;
    case S_IFSOCK:
      return FileKind::kSocket;
    case S_IFCHR:
      return FileKind::kCharDevice;
    case S_IFBLK:
      return FileKind::kBlockDevice;
    default:
      return FileKind::kOther;
  }
}

bool identify(const std::string& path, FileId& id, FileKind& kind) {
  struct stat st;
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  // On failure stat has set errno, and id and kind keep their old values.
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino)};
  kind = kind_of_mode(static_cast<unsigned>(st.st_mode));
  return true;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos &&
         ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool list_links(const std::string& path, std::size_t limit,
                std::vector<std::string>& names) {
  names.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
  if (!dir) return false;
  // readdir returns null both at the end and on an error; only errno, cleared here, tells them
  // apart after the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    // DT_UNKNOWN: the file system does not say; such a name is looked at.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    // Tested before the name is added: with limit 2, two links pass and a third empties the list.
    if (entry->d_type == DT_UNKNOWN || names.size() >= limit) {
      names.clear();
      return false;
    }
    names.emplace_back(entry->d_name);
  }
  if (errno == 0) return true;
  names.clear();
  return false;
}

std::string resolved_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  const std::string whole(path);
  auto real = [](const std::string& p) {
    // Given a null buffer, realpath allocates the result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> r(
        ::realpath(p.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : std::string();
  };
  if (std::string out = real(whole); !out.empty()) return out;
  // A file not made yet: its folder resolved, its name as written.
  const std::size_t slash = whole.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : folder_of(whole);
  std::string out = real(folder);
  if (out.empty()) return {};
  // The root already ends in "/", and a second one would make another spelling of the same path.
  if (out.back() != '/') out += '/';
  // For "a/new.htm" with "a" resolved to "/srv/a", slash is 1 and the copy from 2 gives
  // "/srv/a/new.htm".
  out.append(whole, slash == std::string::npos ? 0 : slash + 1);
  return out;
}

}  // namespace veska::platform
