// A lock that keeps a second run away from what one run uses (its LOGDIR,
// its BMLIST). It lives in a small file in the system's temporary folder,
// outside every tree, named by what it guards; the system releases it when
// the process ends, however it ends, and the file is removed on release.
#ifndef VESKA_PLATFORM_LOCK_H_
#define VESKA_PLATFORM_LOCK_H_

#include <string>

namespace veska::platform {

class RunLock {
 public:
  enum class Result {
    kTaken,
    kInUse,   // another process holds it
    kFailed,  // errno set
  };

  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock named `name` (letters, digits and "-" only) without
  // waiting. kInUse sets `holder` to the holding process's number (0 when
  // the system cannot tell).
  [[nodiscard]] Result take(const std::string& name, unsigned long& holder);
  // Removes the lock file and lets the lock go; nothing when none is held.
  void release();

  // The path of the lock file named `name`.
  static std::string path_of(const std::string& name);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_LOCK_H_
