// The file-system services on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/fs.h"
#include "platform/fs_system.h"

namespace veska::platform {
namespace system {
namespace {

// More links in a row than this is a loop, as the kernel's own limit says.
constexpr int kMaxLinkHops = 40;

}  // namespace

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
      path = folder_of(path);
      path += '/';
      path += link;
    }
  }
  errno = ELOOP;
  return false;
}

bool inspect(const std::string& path, Occupant& occupant) {
  struct stat st;
  occupant = Occupant();
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  occupant.exists = true;
  occupant.is_folder = S_ISDIR(st.st_mode);
  occupant.is_link = S_ISLNK(st.st_mode);
  occupant.is_device =
      !S_ISREG(st.st_mode) && !occupant.is_link && !occupant.is_folder;
  occupant.is_char_device = S_ISCHR(st.st_mode);
  occupant.mode = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

bool is_file(const std::string& path, const FileId& id) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_dev) == id.device &&
         static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

unsigned long process_number() {
  return static_cast<unsigned long>(::getpid());
}

bool process_gone(unsigned long number) {
  const auto pid = static_cast<pid_t>(number);
  if (pid <= 0 || static_cast<unsigned long>(pid) != number) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool link_unnamed(int fd, const std::string& name) {
  if (has_nul(name)) {
    errno = EINVAL;
    return false;
  }
  // The descriptor itself, the cheaper way: Linux 6.10 and later let the
  // opener do it, earlier ones only a privileged process (ENOENT else).
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno != ENOENT) return false;
  // The descriptor's entry in /proc names the file for anyone.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

bool unnamed_unsupported(int error_number) {
  // EISDIR: a kernel older than O_TMPFILE took it for O_DIRECTORY.
  return error_number == EOPNOTSUPP || error_number == EISDIR ||
         error_number == EINVAL || error_number == ENOSYS;
}

bool keep_permissions(int fd, const Occupant& old) {
  return ::fchmod(fd, static_cast<mode_t>(old.mode)) == 0;
}

bool replace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool link_name(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool put_new(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A second name, which link refuses where anything stands, then the
  // temporary one gone.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool exchange(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_EXCHANGE) == 0) {
    return true;
  }
  // A file system without the flag refuses it with EINVAL.
  if (errno == EINVAL || errno == EOPNOTSUPP) errno = ENOSYS;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  errno = ENOSYS;
#endif
  return false;
}

}  // namespace system

using system::has_nul;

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

std::string absolute_path(std::string_view path, std::string_view current_dir) {
  std::string absolute;
  if (!path.empty() && path.front() != '/') {
    absolute.assign(current_dir);
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
  }
  absolute.append(path);
  return absolute;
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
  return open_with(path, O_RDONLY | O_NONBLOCK);
}

bool BinaryFile::open_write(const std::string& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool BinaryFile::create_new(const std::string& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
}

bool BinaryFile::open_in_place(const std::string& path) {
  return open_with(path, O_WRONLY | O_TRUNC);
}

bool BinaryFile::open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
  // Without /proc the file could never get its name (see link_unnamed).
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  if (can_link) return open_with(folder, O_WRONLY | O_TMPFILE);
#else
  static_cast<void>(folder);
#endif
  close();
  errno = EOPNOTSUPP;
  return false;
}

bool BinaryFile::info(FileInfo& info) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  info.size = static_cast<std::int64_t>(st.st_size);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_folder = S_ISDIR(st.st_mode);
  info.kind = kind_of_mode(static_cast<unsigned>(st.st_mode));
  info.id = {static_cast<std::uint64_t>(st.st_dev),
             static_cast<std::uint64_t>(st.st_ino)};
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  return true;
}

std::int64_t BinaryFile::read(void* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::int64_t BinaryFile::read_at(std::uint64_t offset, void* data,
                                 std::size_t size) {
  if (offset > std::uint64_t{INT64_MAX}) {
    errno = EINVAL;
    return -1;
  }
  ssize_t n;
  do {
    n = ::pread(fd_, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

bool BinaryFile::write_at(std::uint64_t offset, const void* data,
                          std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (offset > std::uint64_t{INT64_MAX} - size) {
      errno = EFBIG;
      return false;
    }
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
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

std::int64_t BinaryFile::copy_to(BinaryFile& out, std::size_t size) {
  ssize_t n;
  do {
    n = ::copy_file_range(fd_, nullptr, out.fd_, nullptr, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool kernel_copy_unsupported(int error_number) {
  return error_number == EXDEV || error_number == ENOSYS ||
         error_number == EINVAL || error_number == EOPNOTSUPP ||
         error_number == EBADF;
}

bool BinaryFile::start_over() {
  int r;
  do {
    r = ::ftruncate(fd_, 0);
  } while (r != 0 && errno == EINTR);
  return r == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool BinaryFile::sync() { return ::fsync(fd_) == 0; }

void BinaryFile::start_writeback(std::uint64_t offset, std::uint64_t size) {
#if defined(__linux__)
  // Failures change nothing: sync() still writes and reports.
  static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(offset),
                                      static_cast<off_t>(size),
                                      SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(offset);
  static_cast<void>(size);
#endif
}

bool BinaryFile::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

}  // namespace veska::platform
