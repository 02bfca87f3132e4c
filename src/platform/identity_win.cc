// File identity and full paths on Windows; links need a privilege there and
// are not resolved.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/fs.h"
#include "platform/identity.h"

namespace veska::platform {

FileKind kind_of_mode(unsigned /*mode*/) { return FileKind::kOther; }

bool identify(const std::string& path, FileId& id, FileKind& kind) {
  BinaryFile file;
  FileInfo info;
  if (!file.open_read(path) || !file.info(info)) return false;
  id = info.id;
  kind = info.kind;
  return true;
}

bool is_symlink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Short names and case make more than one spelling of each name: every
// file is looked at.
bool list_links(const std::string& /*path*/, std::size_t /*limit*/,
                std::vector<std::string>& names) {
  names.clear();
  return false;
}

std::string resolved_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  const std::string whole(path);
  char buffer[MAX_PATH * 4];
  const DWORD n =
      ::GetFullPathNameA(whole.c_str(), sizeof buffer, buffer, nullptr);
  if (n == 0 || n >= sizeof buffer) return {};
  std::string out(buffer, n);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace veska::platform
