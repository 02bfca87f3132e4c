// POSIX implementation of the file-system services.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace veska::platform {
namespace {

bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// More links in a row than this is a loop, as the kernel's own limit says.
constexpr int kMaxLinkHops = 40;

// Follows `path` through symbolic links to the name that is no link (it may
// not exist yet). False with errno set when a link cannot be read or the
// chain does not end.
bool resolve_links(std::string& path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return false;
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) {
      errno = ENOENT;
      return false;
    }
    if (link.front() == '/') {
      path = std::move(link);
    } else {
      path = folder_of(path) + "/" + link;
    }
  }
  errno = ELOOP;
  return false;
}

}  // namespace

DirResult make_dir(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return DirResult::kFailed;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return DirResult::kMade;
  int saved = errno;
  if (saved == EEXIST && is_dir(path)) return DirResult::kExists;
  if (saved == EEXIST) saved = ENOTDIR;  // a file stands where it must go
  errno = saved;
  return DirResult::kFailed;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

std::string error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return ::strerror_r(error_number, buf, sizeof buf);
#else
  if (::strerror_r(error_number, buf, sizeof buf) != 0) return "Unknown error";
  return buf;
#endif
}

std::string current_dir() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0),
                                                  &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

void remove_file(const std::string& path) {
  if (!has_nul(path)) ::unlink(path.c_str());
}

bool sync_dir(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder (EINVAL): nothing is lost there.
  bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool list_files(const std::string& path, std::vector<std::string>& names) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(
      ::opendir(path.empty() ? "/" : path.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_REG) {
      names.push_back(std::move(name));
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      std::string full = path;
      full += '/';
      full += name;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        names.push_back(std::move(name));
      }
    }
  }
  return true;
}

BinaryFile::~BinaryFile() { close(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool BinaryFile::open_with(const std::string& path, int flags) {
  close();
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  do {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool BinaryFile::open_read(const std::string& path) {
  return open_with(path, O_RDONLY);
}

bool BinaryFile::open_write(const std::string& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool BinaryFile::create_new(const std::string& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
}

bool BinaryFile::info(FileInfo& info) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  info.size = static_cast<std::int64_t>(st.st_size);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_folder = S_ISDIR(st.st_mode);
  return true;
}

std::int64_t BinaryFile::read(void* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool BinaryFile::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool BinaryFile::sync() { return ::fsync(fd_) == 0; }

bool BinaryFile::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool ReplacementFile::open(const std::string& target, Links links,
                           Placement placement) {
  abandon();
  if (has_nul(target)) {
    errno = EINVAL;
    return false;
  }
  target_ = target;
  if (links == Links::kFollow && !resolve_links(target_)) return false;
  // A first run finds nothing in the way: one call, no look beforehand.
  if (placement == Placement::kInPlaceWhenNew) {
    if (file_.create_new(target_)) {
      temporary_ = target_;
      in_place_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  struct stat old;
  const bool replaces = ::lstat(target_.c_str(), &old) == 0;
  if (!replaces && errno != ENOENT) return false;
  if (replaces && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A device or a pipe (/dev/null as BMLIST) cannot be replaced by a file:
  // it is written to as it is, and never removed.
  if (replaces && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    if (!file_.open_with(target_, O_WRONLY | O_TRUNC)) return false;
    in_place_ = true;
    return true;
  }
  // The process id keeps two runs apart; the count finds a free name when
  // a file of ours or the user's is in the way, never touching it.
  const std::string stem =
      target_ + ".veska" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = stem + std::to_string(attempt);
    if (file_.create_new(name)) {
      temporary_ = std::move(name);
      break;
    }
    if (errno != EEXIST) return false;
  }
  if (temporary_.empty()) return false;  // errno is EEXIST
  // A link's own permissions mean nothing; a replaced file keeps its own.
  if (replaces && !S_ISLNK(old.st_mode) &&
      ::fchmod(file_.fd_, old.st_mode & 07777) != 0) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  return true;
}

bool ReplacementFile::commit(bool sync) {
  if (temporary_.empty() && !file_.is_open()) {
    errno = EBADF;
    return false;
  }
  bool ok =
      (!sync || file_.sync()) && file_.close() &&
      (in_place_ || std::rename(temporary_.c_str(), target_.c_str()) == 0);
  if (!ok) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  const bool renamed = !temporary_.empty() && !in_place_;
  temporary_.clear();
  in_place_ = false;
  return !sync || !renamed || sync_dir(folder_of(target_));
}

bool ReplacementFile::renames() const {
  return !temporary_.empty() && !in_place_;
}

void ReplacementFile::abandon() {
  file_.close();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  in_place_ = false;
}

}  // namespace veska::platform
