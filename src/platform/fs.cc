// The parts of the file-system services that every platform shares: moving
// a descriptor and the replacement of a file, over the system calls of
// fs_system.h.
#include "platform/fs.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
      first_(std::exchange(other.first_, 0)),
      in_place_(std::exchange(other.in_place_, false)),
      unnamed_(std::exchange(other.unnamed_, false)),
      link_at_target_(std::exchange(other.link_at_target_, false)),
      new_only_(std::exchange(other.new_only_, false)),
      replace_devices_(std::exchange(other.replace_devices_, false)),
      replaces_(std::exchange(other.replaces_, false)),
      renamed_(std::exchange(other.renamed_, false)),
      placed_new_(std::exchange(other.placed_new_, false)),
      has_own_(std::exchange(other.has_own_, false)),
      own_(other.own_),
      id_(other.id_),
      mode_(other.mode_),
      old_(std::exchange(other.old_, {})) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    abandon();
    file_ = std::move(other.file_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::exchange(other.target_, {});
    first_ = std::exchange(other.first_, 0);
    in_place_ = std::exchange(other.in_place_, false);
    unnamed_ = std::exchange(other.unnamed_, false);
    link_at_target_ = std::exchange(other.link_at_target_, false);
    new_only_ = std::exchange(other.new_only_, false);
    replace_devices_ = std::exchange(other.replace_devices_, false);
    replaces_ = std::exchange(other.replaces_, false);
    renamed_ = std::exchange(other.renamed_, false);
    placed_new_ = std::exchange(other.placed_new_, false);
    has_own_ = std::exchange(other.has_own_, false);
    own_ = other.own_;
    id_ = other.id_;
    mode_ = other.mode_;
    old_ = std::exchange(other.old_, {});
  }
  return *this;
}

namespace {

constexpr std::string_view kTemporaryMark = ".veska";
// More than this many free-name attempts means something else is wrong.
constexpr unsigned long kTemporaryAttempts = 1000;

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < '0' || u > '9') return false;
  }
  return true;
}

}  // namespace

std::string temporary_name(const std::string& target, unsigned long attempt) {
  std::string name = target;
  name += kTemporaryMark;
  name += std::to_string(system::process_number());
  name += '-';
  name += std::to_string(attempt);
  return name;
}

std::optional<unsigned long> temporary_owner(std::string_view name) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = rest.substr(0, dash);
  // Up to 10 digits: every process number fits, and no sum overflows.
  if (!all_digits(owner) || owner.size() > 10 ||
      !all_digits(rest.substr(dash + 1))) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (char c : owner) {
    number = number * 10 +
             static_cast<std::uint64_t>(static_cast<unsigned char>(c) - '0');
  }
  if (number == 0 || number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<unsigned long>(number);
}

std::size_t remove_stale_temporaries(const std::string& path) {
  std::vector<std::string> names;
  if (!list_files(path, names)) return 0;
  std::size_t removed = 0;
  for (const std::string& name : names) {
    const std::optional<unsigned long> owner = temporary_owner(name);
    if (!owner || *owner == system::process_number() ||
        !system::process_gone(*owner)) {
      continue;
    }
    // Ours are plain files: a link of that name is someone else's.
    std::string full = path;
    full += '/';
    full += name;
    system::Occupant occupant;
    if (!system::inspect(full, occupant) || !occupant.exists ||
        occupant.is_link || occupant.is_folder || occupant.is_device) {
      continue;
    }
    remove_file(full);
    if (!exists(full)) ++removed;
  }
  return removed;
}

bool ReplacementFile::open(const std::string& target, Links links,
                           Placement placement, unsigned long first) {
  abandon();
  if (system::has_nul(target)) {
    errno = EINVAL;
    return false;
  }
  target_ = target;
  first_ = first;
  replace_devices_ = links == Links::kReplace;
  if (links == Links::kFollow && !system::resolve_links(target_)) return false;
  // A first run finds nothing in the way: no look beforehand. What stands
  // at the target is looked at only when its name is taken (commit).
  const bool unnamed_first = placement == Placement::kInPlaceWhenNew;
  if (unnamed_first) {
    if (file_.open_unnamed(folder_of(target_))) {
      unnamed_ = link_at_target_ = true;
      return take_id();
    }
    if (!system::unnamed_unsupported(errno)) return false;
  }
  system::Occupant old;
  if (!inspect_target(old)) return false;
  new_only_ = placement == Placement::kNewOnly;
  if (new_only_ && old.exists) {
    errno = EEXIST;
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
    // Windows refuses to create a file of a device's name (EINVAL): there
    // a placement other than kBeside refuses the device too, so that no
    // page goes to a printer or a port.
    if (placement != Placement::kBeside) {
      BinaryFile probe;
      if (probe.create_new(target_)) {
        probe.close();
        remove_file(target_);  // ours: the device went away meanwhile
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (!file_.open_in_place(target_)) return false;
    in_place_ = true;
    return true;
  }
  if (!unnamed_first && file_.open_unnamed(folder_of(target_))) {
    unnamed_ = true;
    link_at_target_ = new_only_;
  } else if ((!unnamed_first && !system::unnamed_unsupported(errno)) ||
             !create_temporary()) {
    return false;
  }
  if (!take_id()) return false;
  // A link's own permissions mean nothing; a replaced file keeps its own.
  if (old.exists && !old.is_link && !old.is_device && !keep_permissions(old)) {
    return fail();
  }
  return true;
}

bool ReplacementFile::take_id() {
  FileInfo info;
  if (!file_.info(info)) return fail();
  id_ = info.id;
  mode_ = info.mode;
  return true;
}

bool ReplacementFile::keep_permissions(const system::Occupant& old) {
  if (old.mode == mode_) return true;
  if (!system::keep_permissions(file_.fd_, old)) return false;
  mode_ = old.mode;
  return true;
}

bool ReplacementFile::remove_own() {
  if (!has_own_ || !system::is_file(target_, own_)) return false;
  remove_file(target_);
  return true;
}

bool ReplacementFile::create_temporary() {
  for (unsigned long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = temporary_name(target_, first_ + attempt);
    if (file_.create_new(name)) {
      temporary_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;  // errno is EEXIST
}

bool ReplacementFile::link_temporary() {
  for (unsigned long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = temporary_name(target_, first_ + attempt);
    if (system::link_unnamed(file_.fd_, name)) {
      temporary_ = std::move(name);
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::inspect_target(system::Occupant& old) {
  if (!system::inspect(target_, old)) return false;
  if (old.is_folder) {
    errno = EISDIR;
    return false;
  }
  replaces_ = old.exists;
  return true;
}

bool ReplacementFile::take_over_target() {
  system::Occupant old;
  if (!inspect_target(old)) return false;
  // A device or pipe in the tree is replaced, never written through; one at
  // a followed target cannot be written into once the file is written.
  if (old.is_device) {
    if (replace_devices_) return true;
    errno = EEXIST;
    return false;
  }
  // A link's own permissions mean nothing; a replaced file keeps its own.
  return !old.exists || old.is_link || keep_permissions(old);
}

bool ReplacementFile::fail() {
  const int saved = errno;
  abandon();
  errno = saved;
  return false;
}

bool ReplacementFile::close_unplaced() {
  if (!file_.is_open()) {
    errno = EBADF;
    return false;
  }
  // An unnamed file would vanish with its descriptor: it gets a temporary
  // name, and what stands at the target is looked at now, while the file
  // can still take a replaced file's permissions.
  if (unnamed_) {
    if (link_at_target_ && !new_only_ && !take_over_target()) return fail();
    if (!new_only_) link_at_target_ = false;
    if (!link_temporary()) return fail();
  }
  return file_.close() || fail();
}

bool ReplacementFile::place_keeping_old() {
  placed_new_ = renamed_ = false;
  if (!file_.is_open() || !unnamed_ || !link_at_target_ || new_only_) {
    return close_unplaced();
  }
  if (system::link_unnamed(file_.fd_, target_)) return close_placed();
  if (errno != EEXIST || !take_over_target()) return fail();
  if (has_own_ && system::is_file(target_, own_)) return place_over_own();
  // Named and closed, the file is as close_unplaced leaves it: whatever
  // cannot be done below leaves it to be put in place in record order.
  link_at_target_ = false;
  if (!link_temporary()) return fail();
  // A rename over a file would start its write-back on ext4; the swap does
  // not, and the folder sync at the end of the run must find it under way.
  file_.start_writeback(0, 0);
  if (!file_.close()) return fail();
  // One step: the new file at the target, the version that stood there
  // under the temporary name, to be put back or removed.
  if (system::exchange(temporary_, target_)) {
    old_ = std::exchange(temporary_, {});
    renamed_ = true;
    return true;
  }
  // Anything else in the way (the target gone meanwhile) is met again
  // when the file is put in place in record order.
  if (errno != ENOSYS) return true;
  // Without the swap: the version there gets a second name, and the new
  // file is renamed over it.
  std::string kept;
  for (unsigned long attempt = 1; attempt <= kTemporaryAttempts; ++attempt) {
    std::string name = temporary_name(target_, first_ + attempt);
    if (system::link_name(target_, name)) {
      kept = std::move(name);
      break;
    }
    if (errno != EEXIST) return true;  // unplaced, as close_unplaced
  }
  if (kept.empty()) return true;
  if (!system::replace(temporary_, target_)) {
    const int saved = errno;
    remove_file(kept);
    errno = saved;
    return fail();
  }
  temporary_.clear();
  old_ = std::move(kept);
  renamed_ = true;
  return true;
}

bool ReplacementFile::place_over_own() {
  // The own file moves to a second name, under which it is put back or
  // removed, and the new one takes the free name.
  for (unsigned long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = temporary_name(target_, first_ + attempt);
    if (system::put_new(target_, name)) {
      old_ = std::move(name);
      break;
    }
    if (errno != EEXIST) break;
  }
  if (old_.empty()) {
    link_at_target_ = false;
    return close_unplaced();  // put in place in record order, as before
  }
  if (system::link_unnamed(file_.fd_, target_)) return close_placed();
  const int saved = errno;
  system::put_new(old_, target_);
  old_.clear();
  errno = saved;
  return fail();
}

bool ReplacementFile::close_placed() {
  unnamed_ = link_at_target_ = false;
  placed_new_ = true;
  if (file_.close()) return true;
  const int saved = errno;
  take_back_new();  // ours: it had no name a moment ago
  errno = saved;
  return fail();
}

void ReplacementFile::take_back_new() {
  if (placed_new_ && system::is_file(target_, id_)) remove_file(target_);
  placed_new_ = false;
  if (!old_.empty()) {
    // A version renamed over comes back in one step; a moved one to the
    // free name.
    if (renamed_ ? system::replace(old_, target_)
                 : system::put_new(old_, target_)) {
      old_.clear();
    }
    renamed_ = false;
  }
}

bool ReplacementFile::commit(bool sync) {
  const bool open = file_.is_open();
  if (!open && temporary_.empty() && !in_place_) {
    errno = EBADF;
    return false;
  }
  placed_new_ = renamed_ = false;
  // A device (/dev/null) has nothing to sync, and may refuse the call.
  if (in_place_) {
    in_place_ = false;
    return !open || file_.close() || fail();
  }
  // A file closed unplaced was not synced: its callers sync nothing.
  if (open && sync && !file_.sync()) return fail();
  if (unnamed_ && link_at_target_) {
    bool linked = system::link_unnamed(file_.fd_, target_);
    if (!linked && errno == EEXIST && !new_only_ && remove_own()) {
      linked = system::link_unnamed(file_.fd_, target_);
    }
    if (linked) {
      unnamed_ = link_at_target_ = false;
      placed_new_ = true;
      if (!file_.close()) {
        const int saved = errno;
        remove_file(target_);  // ours: it had no name a moment ago
        errno = saved;
        placed_new_ = false;
        return false;
      }
      return !sync || sync_dir(folder_of(target_));
    }
    // Something stands at the target (an earlier run's file, or one that
    // appeared since open): it is replaced as a rename replaces, never
    // written through.
    if (errno != EEXIST || new_only_ || !take_over_target()) return fail();
  }
  if (unnamed_ && !link_temporary()) return fail();
  if (open && !file_.close()) return fail();
  // The run's own file goes first, so that no rename replaces a file.
  const bool own_gone = !new_only_ && remove_own();
  if (!(new_only_ || own_gone ? system::put_new(temporary_, target_)
                              : system::replace(temporary_, target_))) {
    return fail();
  }
  temporary_.clear();
  link_at_target_ = false;
  renamed_ = replaces_ && !new_only_ && !own_gone;
  placed_new_ = own_gone || new_only_ || !replaces_;
  return !sync || sync_dir(folder_of(target_));
}

void ReplacementFile::abandon() {
  // An unnamed file vanishes with its descriptor; a placement that kept
  // the old version is taken back.
  file_.close();
  if (!old_.empty()) take_back_new();
  old_.clear();
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
  in_place_ = unnamed_ = link_at_target_ = new_only_ = false;
  replace_devices_ = replaces_ = renamed_ = placed_new_ = has_own_ = false;
}

}  // namespace veska::platform
