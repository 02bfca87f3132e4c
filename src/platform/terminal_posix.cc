// Terminals on POSIX systems.
#include "platform/terminal.h"

#include <unistd.h>

namespace veska::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace veska::platform
