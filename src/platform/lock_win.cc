// The run lock on Windows: a byte-range lock (LockFileEx) on a file in the
// temporary folder that is deleted when its last handle closes; the holder
// writes its process number at its start.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/lock.h"

namespace veska::platform {
namespace {

// The locked byte lies past the process number, which others read.
constexpr DWORD kLockOffsetHigh = 1;

}  // namespace

std::string RunLock::path_of(const std::string& name) {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
  std::string path = n > 0 && n < sizeof buffer ? std::string(buffer, n) : "";
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "veska-" + name + ".lock";
}

RunLock::Result RunLock::take(const std::string& name, unsigned long& holder) {
  release();
  const std::string path = path_of(name);
  HANDLE h = ::CreateFileA(
      path.c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EACCES;
    return Result::kFailed;
  }
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    1, 0, &at)) {
    char digits[32] = {};
    DWORD got = 0;
    holder = ::ReadFile(h, digits, sizeof digits - 1, &got, nullptr)
                 ? std::strtoul(digits, nullptr, 10)
                 : 0;
    ::CloseHandle(h);
    return Result::kInUse;
  }
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
  DWORD put = 0;
  ::SetEndOfFile(h);
  ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
  fd_ = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), 0);
  if (fd_ < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
    return Result::kFailed;
  }
  path_ = path;
  return Result::kTaken;
}

void RunLock::release() {
  if (fd_ < 0) return;
  // The file goes with its last handle.
  ::_close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace veska::platform
