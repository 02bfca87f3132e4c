// The parts of the file-system services that every platform shares: moving
// a descriptor and the replacement of a file, over the system calls of
// fs_system.h.
#include "platform/fs.h"

#include <cerrno>
#include <utility>

#include "platform/fs_system.h"

namespace veska::platform {

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::exchange(other.target_, {})),
      in_place_(std::exchange(other.in_place_, false)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    abandon();
    file_ = std::move(other.file_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::exchange(other.target_, {});
    in_place_ = std::exchange(other.in_place_, false);
  }
  return *this;
}

bool ReplacementFile::open(const std::string& target, Links links,
                           Placement placement, unsigned long first) {
  abandon();
  if (system::has_nul(target)) {
    errno = EINVAL;
    return false;
  }
  target_ = target;
  if (links == Links::kFollow && !system::resolve_links(target_)) return false;
  // A first run finds nothing in the way: one call, no look beforehand.
  if (placement == Placement::kInPlaceWhenNew) {
    if (file_.create_new(target_)) {
      temporary_ = target_;
      in_place_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  system::Occupant old;
  if (!system::inspect(target_, old)) return false;
  if (old.is_folder) {
    errno = EISDIR;
    return false;
  }
  // A character device named on purpose (/dev/null, or NUL on Windows, as
  // BMLIST) is written to as it is, and never removed. A FIFO would block
  // the run or feed another program: refused. In the tree, any of them is
  // replaced like a link.
  if (old.is_device && links == Links::kFollow) {
    if (!old.is_char_device) {
      errno = ENXIO;
      return false;
    }
    if (!file_.open_in_place(target_)) return false;
    in_place_ = true;
    return true;
  }
  // The process number keeps two runs apart; the count finds a free name
  // when a file of ours or the user's is in the way, never touching it.
  const std::string stem =
      target_ + ".veska" + std::to_string(system::process_number()) + "-";
  for (unsigned long attempt = 0; attempt < 1000; ++attempt) {
    std::string name = stem + std::to_string(first + attempt);
    if (file_.create_new(name)) {
      temporary_ = std::move(name);
      break;
    }
    if (errno != EEXIST) return false;
  }
  if (temporary_.empty()) return false;  // errno is EEXIST
  // A link's own permissions mean nothing; a replaced file keeps its own.
  if (old.exists && !old.is_link && !old.is_device &&
      !system::keep_permissions(file_.fd_, old)) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  return true;
}

bool ReplacementFile::commit(bool sync) {
  if (temporary_.empty() && !file_.is_open()) {
    errno = EBADF;
    return false;
  }
  // A device (/dev/null) has nothing to sync, and may refuse the call.
  const bool device = in_place_ && temporary_.empty();
  bool ok = (!sync || device || file_.sync()) && file_.close() &&
            (in_place_ || system::replace(temporary_, target_));
  if (!ok) {
    int saved = errno;
    abandon();
    errno = saved;
    return false;
  }
  const bool renamed = !temporary_.empty() && !in_place_;
  temporary_.clear();
  in_place_ = false;
  return !sync || !renamed || sync_dir(folder_of(target_));
}

bool ReplacementFile::renames() const {
  return !temporary_.empty() && !in_place_;
}

void ReplacementFile::abandon() {
  file_.close();
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
  in_place_ = false;
}

}  // namespace veska::platform
