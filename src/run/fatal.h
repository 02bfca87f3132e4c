// The one way a run ends on an error.
#ifndef VESKA_RUN_FATAL_H_
#define VESKA_RUN_FATAL_H_

#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace veska::bookmark {
class Hostlist;
}

namespace veska::run {

// The message of each error code, exactly as the program prints it.
std::string_view error_message(FatalCode code);

// Prints the code's message on stdout and "system:: <error text>" for
// `error_number` on stderr, then each of `hints` that is not empty as a
// hint, lets `hostlist` (null outside bookmark mode or before it is set up)
// give back what it holds, and exits with status 1.
[[noreturn]] void fatal_error(FatalCode code, int error_number,
                              bookmark::Hostlist* hostlist = nullptr,
                              std::span<const std::string> hints = {});

// The same for a fatal status, with the code and errno it carries.
[[noreturn]] void fatal_error(const Status& status,
                              bookmark::Hostlist* hostlist = nullptr,
                              std::span<const std::string> hints = {});

}  // namespace veska::run
#endif  // VESKA_RUN_FATAL_H_
