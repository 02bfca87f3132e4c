// Terminals on Windows: a console, not a file or a pipe.
#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace veska::platform {

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace veska::platform
