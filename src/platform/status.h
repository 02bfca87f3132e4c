// The outcome of an operation: done, one of the outcomes a record may have
// without ending the run, or a condition the run must end on.
#ifndef VESKA_PLATFORM_STATUS_H_
#define VESKA_PLATFORM_STATUS_H_

#include <cerrno>
#include <new>

namespace veska {

// The conditions that end a run. The values are the program's error codes
// and must not change: users and scripts know them.
enum class FatalCode : int {
  kIndexOpen = 1,
  kMakeDir = 2,
  kOpenFile = 3,
  kRead = 4,
  kWrite = 5,
  kMemory = 6,
  kIniOpen = 7,
  kIniKey = 8,
  kClose = 9,
};

// Cheap to copy. `error_number` is the errno of the failed system call
// behind a fatal code, so the error line names the real cause even after
// cleanup calls have changed errno.
class [[nodiscard]] Status {
 public:
  enum class Kind {
    kDone,
    kNoSource,        // the input cannot be opened: nothing was written
    kEndedInsideTag,  // a page ended inside a tag: its output was written
    kFatal,
    kStopped,  // a stop signal came: the run ends, nothing more is written
  };

  constexpr Status() = default;
  static constexpr Status done() { return Status(); }
  static constexpr Status no_source() { return Status(Kind::kNoSource); }
  static constexpr Status ended_inside_tag() {
    return Status(Kind::kEndedInsideTag);
  }
  static constexpr Status stopped() { return Status(Kind::kStopped); }
  static constexpr Status fatal(FatalCode code, int error_number) {
    Status s(Kind::kFatal);
    s.code_ = code;
    s.error_number_ = error_number;
    return s;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool ok() const { return kind_ == Kind::kDone; }
  constexpr bool is_no_source() const { return kind_ == Kind::kNoSource; }
  constexpr bool is_ended_inside_tag() const {
    return kind_ == Kind::kEndedInsideTag;
  }
  constexpr bool is_fatal() const { return kind_ == Kind::kFatal; }
  constexpr bool is_stopped() const { return kind_ == Kind::kStopped; }
  // The run goes no further: an error, or a stop signal.
  constexpr bool ends_run() const { return is_fatal() || is_stopped(); }
  // Meaningful only when is_fatal().
  constexpr FatalCode code() const { return code_; }
  constexpr int error_number() const { return error_number_; }

  friend constexpr bool operator==(const Status&, const Status&) = default;

 private:
  constexpr explicit Status(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kDone;
  FatalCode code_ = FatalCode::kIndexOpen;
  int error_number_ = 0;
};

// Runs `work`, a function that returns a Status. An allocation that fails
// inside it becomes the memory error (kMemory, ENOMEM) instead of ending
// the process; what `work` had open is discarded by its destructors on the
// way out, so no half file stays. The entry points of a record's transfer
// run their work so.
template <typename Work>
Status fatal_on_bad_alloc(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Status::fatal(FatalCode::kMemory, ENOMEM);
  }
}

}  // namespace veska
#endif  // VESKA_PLATFORM_STATUS_H_
