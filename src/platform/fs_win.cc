// The file-system services on Windows, over the ANSI Win32 calls: a name
// stays the bytes it was, read in the system's ANSI code page; every file is
// binary (the text layer writes its own line ends); the system's error codes
// become errno values, so that the error line reads as elsewhere.
#include "platform/fs.h"

// clang-format off: windows.h must come before io.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// clang-format on

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fs_system.h"

namespace veska::platform {
namespace {

using system::has_nul;

// The errno value that tells the user what a Win32 error code does.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    default:
      return EIO;  // a device that failed, or a cause errno has no name for
  }
}

// Sets errno from the thread's last Win32 error.
void set_errno() { errno = errno_of(::GetLastError()); }

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

DWORD attributes(const std::string& path) {
  return has_nul(path) ? INVALID_FILE_ATTRIBUTES
                       : ::GetFileAttributesA(path.c_str());
}

bool is_letter(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// "X:" at the start of `path`.
bool has_drive(std::string_view path) {
  return path.size() >= 2 && is_letter(path[0]) && path[1] == ':';
}

bool is_unc(std::string_view path) {
  return path.size() >= 2 && path[0] == '/' && path[1] == '/';
}

// The root part of an absolute `path`: "X:" or "//server/share".
std::string_view root_of(std::string_view path) {
  if (has_drive(path)) return path.substr(0, 2);
  if (!is_unc(path)) return {};
  std::size_t server_end = path.find('/', 2);
  if (server_end == std::string_view::npos) return path;
  std::size_t share_end = path.find('/', server_end + 1);
  return share_end == std::string_view::npos ? path : path.substr(0, share_end);
}

bool same_letter(char a, char b) {
  auto upper = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
  };
  return upper(a) == upper(b);
}

// True when the last part of `path` is a DOS device (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9), with or without an extension: Windows opens the device
// for such a name in any folder, so a page would go to a printer or a port.
bool names_a_device(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - ('a' - 'A'));
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
      upper == "CONIN$" || upper == "CONOUT$") {
    return true;
  }
  return upper.size() == 4 &&
         (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

namespace system {

// Windows has symbolic links too, but creating one needs a privilege that
// ordinary users lack; a link at a target is replaced itself.
bool resolve_links(std::string&) { return true; }

// Through a handle that asks for no access: a folder, a link (not followed)
// and a device open so, and the handle tells which it is.
bool inspect(const std::string& path, Occupant& occupant) {
  occupant = Occupant();
  if (names_a_device(path)) {
    occupant.exists = occupant.is_device = occupant.is_char_device = true;
    return true;
  }
  HANDLE h = ::CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return true;
    }
    errno = errno_of(error);
    return false;
  }
  occupant.exists = true;
  BY_HANDLE_FILE_INFORMATION about;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    occupant.is_device = true;  // a pipe, or a device by another name
    occupant.is_char_device = ::GetFileType(h) == FILE_TYPE_CHAR;
  } else if (::GetFileInformationByHandle(h, &about)) {
    occupant.is_folder =
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    occupant.is_link =
        (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  ::CloseHandle(h);
  return true;
}

unsigned long process_number() { return ::GetCurrentProcessId(); }

bool process_gone(unsigned long number) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(number));
  if (process == nullptr) {
    // No such process; one that exists but may not be opened is running.
    return ::GetLastError() == ERROR_INVALID_PARAMETER;
  }
  DWORD code = 0;
  const bool ended =
      ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// Windows has no unnamed files: a temporary name always.
bool link_unnamed(int, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}

bool unnamed_unsupported(int error_number) {
  return error_number == EOPNOTSUPP;
}

bool keep_permissions(int, const Occupant&) { return true; }

// An open file's index is not worth a handle per commit here: the own
// file is renamed over as any other.
bool is_file(const std::string&, const FileId&) { return false; }

bool link_name(const std::string&, const std::string&) {
  errno = ENOSYS;
  return false;
}

bool exchange(const std::string&, const std::string&) {
  errno = ENOSYS;
  return false;
}

// In one step, and on the disk before the call returns.
// A target held open for a moment (a worker looking at what stands there
// before it writes beside it) refuses the rename: it is tried again for up
// to about half a second.
bool replace(const std::string& from, const std::string& to) {
  constexpr int kAttempts = 250;
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (attempt + 1 == kAttempts ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      errno = errno_of(error);
      return false;
    }
    ::Sleep(2);
  }
}

// Without MOVEFILE_REPLACE_EXISTING the move fails where anything stands.
bool put_new(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  set_errno();
  return false;
}

}  // namespace system

DirResult make_dir(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return DirResult::kFailed;
  }
  if (names_a_device(path)) {
    errno = EINVAL;
    return DirResult::kFailed;
  }
  if (::CreateDirectoryA(path.c_str(), nullptr)) return DirResult::kMade;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    if (is_dir(path)) return DirResult::kExists;
    errno = ENOTDIR;  // a file stands where it must go
    return DirResult::kFailed;
  }
  errno = errno_of(error);
  return DirResult::kFailed;
}

bool is_dir(const std::string& path) {
  const DWORD attr = attributes(path);
  return attr != INVALID_FILE_ATTRIBUTES &&
         (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::string& path) {
  return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

// The C library's texts; the program is single-threaded, and the text is
// copied before anything else can call strerror.
std::string error_text(int error_number) {
  const char* text = std::strerror(error_number);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

std::string current_dir() {
  const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return {};
  std::string dir(size, '\0');
  const DWORD got = ::GetCurrentDirectoryA(size, dir.data());
  if (got == 0 || got >= size) return {};
  dir.resize(got);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

std::string absolute_path(std::string_view path, std::string_view current_dir) {
  std::string absolute;
  if (path.empty() || is_unc(path) ||
      (has_drive(path) && (path.size() == 2 || path[2] == '/'))) {
    absolute.assign(path);
    return absolute;
  }
  if (path.front() == '/') {  // on the drive of the current folder
    absolute.assign(root_of(current_dir));
    absolute.append(path);
    return absolute;
  }
  std::string_view rest = path;
  if (has_drive(path)) {  // "X:name": below the folder that drive is in
    rest = path.substr(2);
    if (!has_drive(current_dir) || !same_letter(current_dir[0], path[0])) {
      absolute.assign(path.substr(0, 2));
      absolute += '/';
      absolute.append(rest);
      return absolute;
    }
  }
  absolute.assign(current_dir);
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  absolute.append(rest);
  return absolute;
}

void remove_file(const std::string& path) {
  if (!has_nul(path)) ::DeleteFileA(path.c_str());
}

// NTFS and FAT keep a folder's entries with the file's own flush; a folder
// cannot be flushed on its own.
bool sync_dir(const std::string& path) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (has_drive(path) && (slash == std::string::npos || slash == 2)) {
    return path.substr(0, 2) + (slash == 2 ? "/" : ".");
  }
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool list_files(const std::string& path, std::vector<std::string>& names) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  const std::string pattern = (path.empty() ? std::string("/") : path) + "/*";
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // The root of a drive has no "." entry: an empty one has nothing.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    set_errno();
    return false;
  }
  do {
    std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(std::move(name));
    }
  } while (::FindNextFileA(find, &entry));
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    errno = errno_of(error);
    return false;
  }
  return true;
}

BinaryFile::~BinaryFile() { close(); }

// `flags` is the CreateFile disposition; OPEN_EXISTING reads. Reading opens a
// folder too (as POSIX does), so that the caller can tell it from a file.
bool BinaryFile::open_with(const std::string& path, int flags) {
  close();
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  const auto disposition = static_cast<DWORD>(flags);
  const bool reading = disposition == OPEN_EXISTING;
  // No file can have a device's name: writing or creating one is refused,
  // so that no page goes to a printer or a port. Reading a device is as on
  // POSIX; ReplacementFile writes one named on purpose (open_in_place).
  if (!reading && names_a_device(path)) {
    errno = EINVAL;
    return false;
  }
  HANDLE h = ::CreateFileA(
      path.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition,
      FILE_ATTRIBUTE_NORMAL | (reading ? FILE_FLAG_BACKUP_SEMANTICS : 0),
      nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = errno_of(error);
    // Writing to a folder is refused as access denied; say what it is.
    if (!reading && error == ERROR_ACCESS_DENIED && is_dir(path)) {
      errno = EISDIR;
    }
    return false;
  }
  fd_ = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h),
                          _O_BINARY | (reading ? _O_RDONLY : 0));
  if (fd_ < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
    return false;
  }
  return true;
}

// A device named on purpose (NUL as BMLIST) is written to as it is.
bool BinaryFile::open_in_place(const std::string& path) {
  close();
  HANDLE h =
      ::CreateFileA(path.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno();
    return false;
  }
  fd_ = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
  if (fd_ < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
    return false;
  }
  return true;
}

bool BinaryFile::open_unnamed(const std::string&) {
  close();
  errno = EOPNOTSUPP;
  return false;
}

bool BinaryFile::open_read(const std::string& path) {
  return open_with(path, OPEN_EXISTING);
}

bool BinaryFile::open_write(const std::string& path) {
  return open_with(path, CREATE_ALWAYS);
}

// CREATE_NEW fails on anything that stands at the name, a link included.
bool BinaryFile::create_new(const std::string& path) {
  return open_with(path, CREATE_NEW);
}

bool BinaryFile::info(FileInfo& info) const {
  info = FileInfo();
  const DWORD type = ::GetFileType(handle_of(fd_));
  // A pipe or a console has no file information to give.
  if (type != FILE_TYPE_DISK) {
    info.kind = type == FILE_TYPE_PIPE   ? FileKind::kFifo
                : type == FILE_TYPE_CHAR ? FileKind::kCharDevice
                                         : FileKind::kOther;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION about;
  if (!::GetFileInformationByHandle(handle_of(fd_), &about)) {
    set_errno();
    return false;
  }
  info.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(about.nFileSizeHigh) << 32) |
      about.nFileSizeLow);
  info.is_folder = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_folder;
  info.kind = info.is_folder ? FileKind::kFolder : FileKind::kRegular;
  info.id = {about.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(about.nFileIndexHigh) << 32) |
                 about.nFileIndexLow};
  return true;
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

std::int64_t BinaryFile::read(void* data, std::size_t size) {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (::ReadFile(handle_of(fd_), data, want, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  errno = errno_of(error);
  // A folder opens for reading but cannot be read.
  FileInfo about;
  if (error == ERROR_INVALID_FUNCTION && info(about) && about.is_folder) {
    errno = EISDIR;
  }
  return -1;
}

bool BinaryFile::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!::WriteFile(handle_of(fd_), p, want, &put, nullptr)) {
      set_errno();
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    p += put;
    size -= put;
  }
  return true;
}

namespace {

// ReadFile and WriteFile at an offset move the position of a synchronous
// handle: it is read before and put back after.
bool save_position(HANDLE handle, LARGE_INTEGER& position) {
  LARGE_INTEGER zero{};
  if (::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return true;
  set_errno();
  return false;
}

bool restore_position(HANDLE handle, LARGE_INTEGER position) {
  if (::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return true;
  set_errno();
  return false;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

std::int64_t BinaryFile::read_at(std::uint64_t offset, void* data,
                                 std::size_t size) {
  const HANDLE handle = handle_of(fd_);
  LARGE_INTEGER position;
  if (!save_position(handle, position)) return -1;
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(size, kMaxTransfer));
  OVERLAPPED where = at_offset(offset);
  std::int64_t result = 0;
  if (::ReadFile(handle, data, want, &got, &where)) {
    result = got;
  } else if (::GetLastError() != ERROR_HANDLE_EOF) {
    set_errno();
    result = -1;
  }
  const int saved = errno;
  if (!restore_position(handle, position)) return -1;
  errno = saved;
  return result;
}

bool BinaryFile::write_at(std::uint64_t offset, const void* data,
                          std::size_t size) {
  const HANDLE handle = handle_of(fd_);
  LARGE_INTEGER position;
  if (!save_position(handle, position)) return false;
  const char* p = static_cast<const char*>(data);
  bool written = true;
  while (size > 0 && written) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    OVERLAPPED where = at_offset(offset);
    if (!::WriteFile(handle, p, want, &put, &where)) {
      set_errno();
      written = false;
    } else if (put == 0) {
      errno = ENOSPC;
      written = false;
    } else {
      p += put;
      size -= put;
      offset += put;
    }
  }
  const int saved = errno;
  if (!restore_position(handle, position)) return false;
  errno = saved;
  return written;
}

// Windows copies whole files in the kernel (CopyFile), not a range between
// two open handles: reading and writing do.
std::int64_t BinaryFile::copy_to(BinaryFile&, std::size_t) {
  errno = ENOSYS;
  return -1;
}

bool kernel_copy_unsupported(int error_number) {
  return error_number == ENOSYS;
}

bool BinaryFile::start_over() {
  const HANDLE handle = handle_of(fd_);
  if (::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) &&
      ::SetEndOfFile(handle)) {
    return true;
  }
  set_errno();
  return false;
}

bool BinaryFile::sync() {
  if (::FlushFileBuffers(handle_of(fd_))) return true;
  set_errno();
  return false;
}

void BinaryFile::start_writeback(std::uint64_t, std::uint64_t) {}

bool BinaryFile::close() {
  if (fd_ < 0) return true;
  const int rc = ::_close(fd_);
  fd_ = -1;
  return rc == 0;
}

}  // namespace veska::platform
