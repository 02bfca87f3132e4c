// The stop signals: SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C,
// Ctrl-Break and closing the console) are recorded, never acted on in the
// handler, so that the run can stop at a point of its choosing, discard
// what it is writing and say so.
#ifndef VESKA_PLATFORM_SIGNALS_H_
#define VESKA_PLATFORM_SIGNALS_H_

#include <string>

namespace veska::platform {

// Installs the handlers. Each records the first stop signal and then gives
// the signal back its default action, so that a second one (Ctrl-C pressed
// twice) ends the process at once. False with errno set when a handler
// cannot be installed.
[[nodiscard]] bool install_stop_handlers();

// True once a stop signal has come. Safe from any thread; cheap enough to
// ask before every record.
bool stop_requested();

// The number of the first stop signal, 0 before any.
int stop_signal();

// What a handler does: records `number` unless a signal came before.
// Async-signal-safe. Tests and callers that stop a run themselves call it
// too.
void record_stop_signal(int number) noexcept;

// The name of a stop signal as the message gives it ("SIGINT", "SIGTERM",
// "SIGHUP"; "SIGBREAK" on Windows); "signal N" for any other number.
std::string signal_name(int number);

// The exit status of a run that `number` stopped: 128 + the number on POSIX
// (130 for Ctrl-C), as a shell reports it; 1 on Windows.
int stop_exit_status(int number);

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_SIGNALS_H_
