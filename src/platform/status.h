// The outcome of an operation that may fail without ending the run, or that
// met a condition the run must end on.
#ifndef VESKA_PLATFORM_STATUS_H_
#define VESKA_PLATFORM_STATUS_H_

namespace veska {

// Codes: 0 done; 1 the input cannot be opened or ended early (the caller
// reports it and the run goes on); 2 to 9 a fatal error code, which the run
// layer hands to fatal_error. `error_number` is the errno of the failed system
// call behind a fatal code, so the error line names the real cause even after
// cleanup calls have changed errno.
struct Status {
  int code = 0;
  int error_number = 0;

  static constexpr Status done() { return Status{}; }
  static constexpr Status no_input() { return Status{1, 0}; }
  static constexpr Status fatal(int fatal_code, int errno_value) {
    return Status{fatal_code, errno_value};
  }
  constexpr bool ok() const { return code == 0; }
  constexpr bool is_fatal() const { return code >= 2; }
};

}  // namespace veska
#endif  // VESKA_PLATFORM_STATUS_H_
