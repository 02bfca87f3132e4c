// The parts of the file-system services that every platform shares: the
// replacement of a file, over the system calls of fs_system.h.
#include "platform/fs.h"

#include <cerrno>

#include "platform/fs_system.h"

namespace veska::platform {

bool ReplacementFile::open(const std::string& target, Links links) {
  abandon();
  if (system::has_nul(target)) {
    errno = EINVAL;
    return false;
  }
  target_ = target;
  if (links == Links::kFollow && !system::resolve_links(target_)) return false;
  system::Occupant old;
  if (!system::inspect(target_, old)) return false;
  if (old.is_folder) {
    errno = EISDIR;
    return false;
  }
  // The process number keeps two runs apart; the count finds a free name
  // when a file of ours or the user's is in the way, never touching it.
  const std::string stem =
      target_ + ".veska" + std::to_string(system::process_number()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = stem + std::to_string(attempt);
    if (file_.create_new(name)) {
      temporary_ = std::move(name);
      break;
    }
    if (errno != EEXIST) return false;
  }
  if (temporary_.empty()) return false;  // errno is EEXIST
  if (old.exists && !system::keep_permissions(file_.fd_, old)) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  return true;
}

bool ReplacementFile::commit(bool sync) {
  if (temporary_.empty()) {
    errno = EBADF;
    return false;
  }
  bool ok = (!sync || file_.sync()) && file_.close() &&
            system::replace(temporary_, target_);
  if (!ok) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  temporary_.clear();
  return !sync || sync_dir(folder_of(target_));
}

void ReplacementFile::abandon() {
  file_.close();
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
}

}  // namespace veska::platform
