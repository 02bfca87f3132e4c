// Keeps a run's own files apart: one run at a time per LOGDIR and per
// BMLIST, and no file the run writes (REPORT, BMLIST, BMDIR) naming one it
// reads (veska.ini, the cache index, a cached file) or another it writes.
#ifndef VESKA_RUN_GUARD_H_
#define VESKA_RUN_GUARD_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/identity.h"
#include "platform/lock.h"
#include "platform/status.h"
#include "transfer/copy_file.h"

namespace veska::run {

struct Settings;

// The name of the lock that guards LOGDIR `logdir`, or BMLIST `bmlist`:
// the folder's device and inode in hex ("d-i"), with the 64-bit FNV-1a of
// the file's name for a BMLIST ("d-i-h"); "p-h" of the resolved path where
// the folder is not there. Empty for a BMLIST that is a character device.
std::string logdir_lock_name(const std::string& logdir);
std::string bmlist_lock_name(const std::string& bmlist);

class RunGuard : public transfer::SourceGuard {
 public:
  // Takes the locks, then checks REPORT, BMLIST and BMDIR against
  // veska.ini (`ini_path`), the cache index (`index_path`, which is the
  // file `index_id`) and each other. Fatal when another run holds a lock
  // or a file clashes, with `hint` saying what to do; nothing is written
  // before.
  [[nodiscard]] Status begin(const Settings& settings,
                             const std::string& ini_path,
                             const std::string& index_path,
                             const platform::FileId& index_id,
                             std::string& hint);

  // The key of the output that is the file `id` ("BMDIR"), empty for none.
  std::string_view output_named(const platform::FileId& id) const override;
  // Why a record whose file is `local` (below LOGDIR, "/" between parts)
  // must not be written: it is one of the run's outputs. Empty when it may.
  std::string_view output_at(std::string_view local) const;

 private:
  struct Output {
    std::string_view key;
    std::string path;
    std::string resolved;  // links followed, as the file is replaced
    bool exists = false;
    platform::FileId id;
    platform::FileKind kind = platform::FileKind::kRegular;
    std::string refusal;       // for a record whose file it is
    std::string below_logdir;  // its path below LOGDIR, if it lies there
  };

  std::vector<Output> outputs_;
  std::string logdir_;  // resolved, with a trailing "/"
  platform::RunLock logdir_lock_;
  platform::RunLock bmlist_lock_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_GUARD_H_
