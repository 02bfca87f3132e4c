// Placing a record by the naming rules, and the rules that keep the tree
// below LOGDIR.
#include "run/placement.h"

#include "run/settings.h"

namespace veska::run {

std::optional<Refusal> refuse_unsafe_path(std::span<const std::string> parts,
                                          std::string_view file,
                                          PathRule rule) {
  auto has_nul = [](const std::string& part) {
    return part.find('\0') != std::string::npos;
  };
  if (rule == PathRule::kEveryPartNamed) {
    for (const std::string& part : parts) {
      if (part.empty() || part == "." || part == ".." || has_nul(part)) {
        return Refusal{"its path has a part that names no file or folder",
                       RefusalKind::kUnsafe};
      }
    }
    return std::nullopt;
  }
  // The index is outside input and ".." survives the name mapping: resolved
  // lexically, the path must never leave LOGDIR.
  int depth = 0;
  for (const std::string& part : parts) {
    if (part == "..") {
      if (--depth < 0) {
        return Refusal{"its path climbs above LOGDIR", RefusalKind::kUnsafe};
      }
    } else if (!part.empty()) {
      ++depth;
    }
  }
  // Such a last part names a folder, or no file the system can make: the
  // record is refused rather than ending the run on a folder error.
  if (file.empty() || file == "..") {
    return Refusal{"the URL names a folder, not a file", RefusalKind::kPrinted};
  }
  for (const std::string& part : parts) {
    if (has_nul(part)) {
      return Refusal{"its path holds a NUL byte", RefusalKind::kUnsafe};
    }
  }
  return std::nullopt;
}

Placement place_by_naming_rules(const index::CacheRecord& record,
                                const Settings& settings,
                                naming::MappedUrl& mapped) {
  Placement placement;
  if (!record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    placement.refusal = {"fewer than five fields", RefusalKind::kSilent};
    return placement;
  }
  naming::map_url(record.url, settings.seppos, settings.dirlink, mapped);
  if (!mapped.has_file()) {
    placement.refusal = {"the URL names no file", RefusalKind::kPrinted};
    return placement;
  }
  if (std::optional<Refusal> refusal = refuse_unsafe_path(
          mapped.local_parts(), mapped.file_name(), PathRule::kAsNamed)) {
    placement.refusal = *refusal;
    return placement;
  }
  placement.local = mapped.local_path();
  placement.has_host = mapped.has_host();
  placement.page_host.assign(mapped.host());
  placement.page_below_url = mapped.index_below_name;
  return placement;
}

}  // namespace veska::run
