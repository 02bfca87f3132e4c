// Terminals on Windows: a console, not a file or a pipe.
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace veska::platform {

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace veska::platform
