// The run lock on POSIX systems: a record lock (fcntl) on a file in TMPDIR,
// which tells the holder's process number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/lock.h"

namespace veska::platform {
namespace {

struct flock whole_file(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::string RunLock::path_of(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (path.back() != '/') path += '/';
  return path + "veska-" + name + ".lock";
}

RunLock::Result RunLock::take(const std::string& name, unsigned long& holder) {
  release();
  const std::string path = path_of(name);
  // A run that removes the file as another opens it leaves that one a lock
  // on a file no longer there: it looks again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Result::kFailed;
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
      const int error = errno;
      struct flock other = whole_file(F_WRLCK);
      holder = ::fcntl(fd, F_GETLK, &other) == 0 && other.l_type != F_UNLCK
                   ? static_cast<unsigned long>(other.l_pid)
                   : 0;
      ::close(fd);
      if (error == EACCES || error == EAGAIN) return Result::kInUse;
      errno = error;
      return Result::kFailed;
    }
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      // For a person who looks: which process holds it.
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, pid.data(), pid.size());
      }
      return Result::kTaken;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return Result::kFailed;
}

void RunLock::release() {
  if (fd_ < 0) return;
  // Removed while still held, so no other run takes a lock on it.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace veska::platform
