// Scratch files beside a run's output.
#include "platform/scratch_file.h"

#include <cerrno>

#include "platform/fs_system.h"

namespace veska::platform {

bool ScratchFile::create(const std::string& beside, unsigned long first) {
  remove();
  if (system::has_nul(beside)) {
    errno = EINVAL;
    return false;
  }
  // The replacement's form of name: a later replacement of `beside` finds
  // the next free count, and the sweep of a killed run's temporaries
  // removes these too.
  for (unsigned long attempt = first; attempt - first < 100000; ++attempt) {
    std::string name = temporary_name(beside, attempt);
    if (file_.create_new(name)) {
      path_ = std::move(name);
      count_ = attempt;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;  // errno is EEXIST
}

bool ScratchFile::reopen_for_reading() {
  if (path_.empty()) {
    errno = EBADF;
    return false;
  }
  return file_.close() && file_.open_read(path_);
}

void ScratchFile::remove() {
  file_.close();
  if (!path_.empty()) {
    remove_file(path_);
    path_.clear();
  }
}

}  // namespace veska::platform
