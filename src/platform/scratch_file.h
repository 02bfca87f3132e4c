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
  // through a link), open for writing. False with errno set. `first` is the
  // first count tried: a caller that keeps many at once gives the count
  // after its last one's (count()), so that none searches past the others.
  [[nodiscard]] bool create(const std::string& beside, unsigned long first = 0);
  // The count in the name of the file created.
  unsigned long count() const { return count_; }
  // Closes the written file and opens it again for reading from its start.
  // False with errno set.
  [[nodiscard]] bool reopen_for_reading();
  BinaryFile& file() { return file_; }
  // Closes and removes the file; nothing when there is none.
  void remove();

 private:
  BinaryFile file_;
  std::string path_;
  unsigned long count_ = 0;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_SCRATCH_FILE_H_
