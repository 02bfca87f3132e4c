// A file a run needs only while it runs (the sorted runs of the report's
// link targets): written once, read back, and removed on every path.
#ifndef VESKA_PLATFORM_SCRATCH_FILE_H_
#define VESKA_PLATFORM_SCRATCH_FILE_H_

#include <string>

#include "platform/fs.h"

namespace veska::platform {

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile() { remove(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Creates a new file beside `beside`, under a temporary name
  // (temporary_name) that nothing holds yet (created exclusively, never
  // through a link), open for writing. False with errno set.
  [[nodiscard]] bool create(const std::string& beside);
  // Closes the written file and opens it again for reading from its start.
  // False with errno set.
  [[nodiscard]] bool reopen_for_reading();
  BinaryFile& file() { return file_; }
  // Closes and removes the file; nothing when there is none.
  void remove();

 private:
  BinaryFile file_;
  std::string path_;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_SCRATCH_FILE_H_
