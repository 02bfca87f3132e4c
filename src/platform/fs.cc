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

bool replace_file(const std::string& from, const std::string& to) {
  if (has_nul(from) || has_nul(to)) {
    errno = EINVAL;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path) {
  if (!has_nul(path)) ::unlink(path.c_str());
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

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool BinaryFile::open_read(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool BinaryFile::open_write(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

std::int64_t BinaryFile::length(bool* is_folder) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  if (is_folder != nullptr) *is_folder = S_ISDIR(st.st_mode);
  return static_cast<std::int64_t>(st.st_size);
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

bool BinaryFile::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

}  // namespace veska::platform
