// The few file-system services the program needs: directories, binary files,
// replacing a file, and the text of a system error.
#ifndef VESKA_PLATFORM_FS_H_
#define VESKA_PLATFORM_FS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veska::platform {

enum class DirResult { kExists, kMade, kFailed };

// Makes the directory `path` unless it exists already. kFailed, with errno
// set, when it can neither be found nor made (a file stands there, the parent
// is missing, the name is refused). A path holding a NUL byte is refused.
DirResult make_dir(const std::string& path);
bool is_dir(const std::string& path);
bool exists(const std::string& path);

// The system's description of `error_number`.
std::string error_text(int error_number);

// The current directory, empty when it cannot be had.
std::string current_dir();

// Renames `from` over `to` in one step; false with errno set on failure.
bool replace_file(const std::string& from, const std::string& to);
// Removes a file; failures are ignored.
void remove_file(const std::string& path);

// The names of the regular files in folder `path` (no "." or ".."); false
// with errno set when the folder cannot be read.
bool list_files(const std::string& path, std::vector<std::string>& names);

// A file opened for binary reading or writing through one descriptor.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // False with errno set when the file cannot be opened.
  bool open_read(const std::string& path);
  // Creates or truncates `path` as an ordinary file.
  bool open_write(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // The length of the open file; -1 with errno set when it cannot be had.
  // With `is_folder`, also whether the file is a folder, from the same call.
  std::int64_t length(bool* is_folder = nullptr) const;
  // Reads up to `size` bytes; the count read, 0 at the end, -1 on error.
  std::int64_t read(void* data, std::size_t size);
  // Writes all of `size` bytes, retrying short writes; false with errno set
  // when the file stores fewer (a full disk reports ENOSPC).
  bool write_all(const void* data, std::size_t size);
  // False with errno set when closing fails.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_FS_H_
