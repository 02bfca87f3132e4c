// Facts of the system the program is built for, one variant file each
// (system_posix.cc, system_win.cc).
#ifndef VESKA_PLATFORM_SYSTEM_H_
#define VESKA_PLATFORM_SYSTEM_H_

#include <string_view>

namespace veska::platform {

// The system's name as the banner gives it.
extern const std::string_view kSystemName;

// The separator a user of the system types between folders: "/" on POSIX,
// a backslash on Windows (where "/" works as well).
extern const std::string_view kSeparator;

// The line end of the text files the program writes: "\n" on POSIX, CR LF on
// Windows, as DOS wrote text. The messages on stdout and stderr are left in
// the C library's own mode, which on Windows is text mode: there a "\n"
// goes out as CR LF too, as a DOS program printed it.
extern const std::string_view kLineEnd;

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_SYSTEM_H_
