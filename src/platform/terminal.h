// Whether a message stream reaches a person: the progress line and the
// summary are for a terminal only. One variant file each (terminal_posix.cc,
// terminal_win.cc).
#ifndef VESKA_PLATFORM_TERMINAL_H_
#define VESKA_PLATFORM_TERMINAL_H_

namespace veska::platform {

// True when standard error is a terminal (a console window on Windows).
bool stderr_is_terminal();

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_TERMINAL_H_
