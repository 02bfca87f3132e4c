// Terminals on POSIX systems.
#include <unistd.h>

#include "platform/terminal.h"

namespace veska::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace veska::platform
