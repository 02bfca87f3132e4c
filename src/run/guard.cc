// The run's locks and the checks of its outputs.
#include "run/guard.h"

#include <cerrno>
#include <cstdint>

#include "naming/url_path.h"
#include "platform/coding.h"
#include "platform/fs.h"
#include "run/settings.h"

namespace veska::run {
namespace {

// Locks a run's LOGDIR and BMLIST under names built from file identities and path hashes, then
// checks the files it will write against those it reads and against each other. begin() has to run
// first: it fills outputs_ and logdir_, and output_named() and output_at() find nothing until it
// has. Existing files are compared by identity and the others by resolved path, so two spellings
// of one path still clash.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::string out;
  // The body runs once even for 0, which gives "0" and not an empty string. Digits come lowest
  // first and go in at the front: 0x2f yields "f", then "2f".
  do {
    out.insert(out.begin(), platform::kHexLower[value & 15u]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::string id_name(const platform::FileId& id) {
  return hex(id.device) + "-" + hex(id.inode);
}

// `path` with its links followed: the file a replacement writes.
std::string followed(const std::string& path) {
  std::string resolved = platform::resolved_path(path);
  return resolved.empty() ? naming::normalize_path(platform::absolute_path(
                                path, platform::current_dir()))
                          : resolved;
}

struct Named {
  std::string_view key;  // as a hint names it
  std::string path;
  bool exists = false;
  platform::FileId id;
  std::string resolved;
};

// The same file: by identity where both exist, else by resolved path.
template <typename A, typename B>
bool same_file(const A& a, const B& b) {
  if (a.exists && b.exists) return a.id == b.id;
  // An empty resolved path matches nothing, so two files without one are not taken for the same
  // file.
  return !a.resolved.empty() && a.resolved == b.resolved;
}

std::string lock_hint(std::string_view key, const std::string& path,
                      unsigned long holder) {
  std::string hint =
      std::string(key) + " " + path + " is in use by another run (process ";
  hint += holder != 0 ? std::to_string(holder) : std::string("unknown");
  return hint + ")";
}

}  // namespace

std::string logdir_lock_name(const std::string& logdir) {
  platform::FileId id;
  platform::FileKind kind;
  // A folder that is there is named by its identity, so different spellings of its path meet at
  // one lock. The "p-" of the fallback cannot be mistaken for such a name, as "p" is no hex digit.
  if (platform::identify(logdir, id, kind)) return id_name(id);
  return "p-" + hex(fnv1a(followed(logdir)));
}

std::string bmlist_lock_name(const std::string& bmlist) {
  const std::string file = followed(bmlist);
  platform::FileId id;
  platform::FileKind kind;
  if (platform::identify(file, id, kind) &&
      kind == platform::FileKind::kCharDevice) {
    return {};  // /dev/null holds no list to lose
  }
  const std::string folder = platform::folder_of(file);
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  const std::string name = file.substr(file.rfind('/') + 1);
  if (platform::identify(folder, id, kind)) {
    // Built from the folder and the name, not from the list's own inode: the lock name is the same
    // whether or not the list exists yet, and stays the same when a new file replaces it.
    return id_name(id) + "-" + hex(fnv1a(name));
  }
  return "p-" + hex(fnv1a(file));
}

Status RunGuard::begin(const Settings& settings, const std::string& ini_path,
                       const std::string& index_path,
                       const platform::FileId& index_id, std::string& hint) {
  unsigned long holder = 0;
  using Result = platform::RunLock::Result;
  const std::string logdir_name = logdir_lock_name(settings.logdir);
  switch (logdir_lock_.take(logdir_name, holder)) {
    case Result::kTaken:
      break;
    case Result::kInUse:
      hint = lock_hint("LOGDIR", settings.logdir, holder);
      return Status::fatal(FatalCode::kOpenFile, EBUSY);
    case Result::kFailed:
      hint = "the lock " + platform::RunLock::path_of(logdir_name) +
             " cannot be made";
      return Status::fatal(FatalCode::kOpenFile, errno);
  }
  if (settings.bookmark_mode()) {
    const std::string name =
        settings.bmlist.empty() ? "" : bmlist_lock_name(settings.bmlist);
    // An empty name means that BMLIST is unset or is a character device. There is nothing to guard
    // then, so it counts as taken without a lock.
    Result taken =
        name.empty() ? Result::kTaken : bmlist_lock_.take(name, holder);
    if (taken == Result::kInUse) {
      hint = lock_hint("BMLIST", settings.bmlist, holder);
      return Status::fatal(FatalCode::kOpenFile, EBUSY);
    }
    if (taken == Result::kFailed) {
      hint = "the lock " + platform::RunLock::path_of(name) + " cannot be made";
      return Status::fatal(FatalCode::kOpenFile, errno);
    }
  }

  Named inputs[2];
  inputs[0].key = "veska.ini";
  inputs[0].path = ini_path;
  platform::FileKind kind;
  inputs[0].exists = platform::identify(ini_path, inputs[0].id, kind);
  inputs[1].key = "the cache index";
  inputs[1].path = index_path;
  inputs[1].exists = true;  // it is open
  // The caller's identity is used instead of looking the path up again, so the checks compare with
  // the file that was opened.
  inputs[1].id = index_id;
  for (Named& input : inputs) input.resolved = followed(input.path);

  logdir_ = followed(settings.logdir);
  // The trailing "/" makes the prefix test below stop at a whole part: with "/www/", "/www2/list"
  // does not count as below LOGDIR.
  if (logdir_.empty() || logdir_.back() != '/') logdir_ += '/';
  outputs_.clear();
  auto add = [this](std::string_view key, const std::string& path) {
    if (path.empty()) return;  // unset: its own hint and error follow
    Output out;
    out.key = key;
    out.path = path;
    out.resolved = followed(path);
    out.exists = platform::identify(out.resolved, out.id, out.kind);
    out.refusal = "its file is " + std::string(key) + " " + path;
    if (out.resolved.starts_with(logdir_)) {
      out.below_logdir = out.resolved.substr(logdir_.size());
    }
    outputs_.push_back(std::move(out));
  };
  if (!settings.report.empty()) add("REPORT", settings.report);
  if (settings.bookmark_mode()) {
    add("BMLIST", settings.bmlist);
    add("BMDIR", settings.bmdir);
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const Output& out = outputs_[i];
    if (out.exists && (out.kind == platform::FileKind::kFifo ||
                       out.kind == platform::FileKind::kSocket ||
                       out.kind == platform::FileKind::kBlockDevice)) {
      hint = std::string(out.key) + " " + out.path + " is " +
             std::string(platform::kind_name(out.kind)) +
             ", not a file: choose a file";
      return Status::fatal(FatalCode::kOpenFile, ENXIO);
    }
    // /dev/null may take every output at once.
    if (out.exists && out.kind == platform::FileKind::kCharDevice) continue;
    for (const Named& input : inputs) {
      if (same_file(out, input)) {
        hint = std::string(out.key) + " names " + std::string(input.key) + " " +
               input.path + ": choose another file";
        return Status::fatal(FatalCode::kOpenFile, 0);
      }
    }
    // Only earlier outputs are looked at, so each pair is compared once and the later key is the
    // one told to change: a BMDIR equal to REPORT reads "BMDIR names REPORT".
    for (std::size_t j = 0; j < i; ++j) {
      if (same_file(out, outputs_[j])) {
        hint = std::string(out.key) + " names " + std::string(outputs_[j].key) +
               " " + outputs_[j].path + ": choose another file";
        return Status::fatal(FatalCode::kOpenFile, 0);
      }
    }
  }
  return Status::done();
}

std::string_view RunGuard::output_named(const platform::FileId& id) const {
  for (const Output& out : outputs_) {
    // The id means something only where the file existed at begin(). Character devices are passed
    // over here too, as several outputs may share one.
    if (out.exists && out.kind != platform::FileKind::kCharDevice &&
        out.id == id) {
      return out.key;
    }
  }
  return {};
}

std::string_view RunGuard::output_at(std::string_view local) const {
  // The tree holds no link (none is followed), so a record's path compares
  // as written below the resolved LOGDIR; it is made normal only when that
  // changes it.
  std::string normal;
  std::string_view path = local;
  if (!naming::is_normal_path(local)) {
    normal = naming::normalize_path(local);
    path = normal;
  }
  for (const Output& out : outputs_) {
    // An output outside LOGDIR has an empty below_logdir, which must not match a path that is
    // empty itself. The view returned points into outputs_, so it lasts until the next begin() or
    // the guard's end.
    if (!out.below_logdir.empty() && out.below_logdir == path) {
      return out.refusal;
    }
  }
  return {};
}

}  // namespace veska::run
