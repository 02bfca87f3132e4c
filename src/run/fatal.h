// The one way a run ends on an error.
#ifndef VESKA_RUN_FATAL_H_
#define VESKA_RUN_FATAL_H_

#include <cerrno>
#include <string_view>

namespace veska::bookmark {
class Hostlist;
}

namespace veska::run {

// The message of each error code; empty for codes that do not exist.
std::string_view error_message(int code);

// Prints the code's message on stdout and "system:: <error text>" for
// `error_number` on stderr, lets `hostlist` (null outside bookmark mode or
// before it is set up) give back what it holds, and exits with status 1.
[[noreturn]] void fatal_error(int code, bookmark::Hostlist* hostlist = nullptr,
                              int error_number = errno);

}  // namespace veska::run
#endif  // VESKA_RUN_FATAL_H_
