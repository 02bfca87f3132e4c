// Fatal error reporting.
#include "run/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bookmark/hostlist.h"
#include "platform/fs.h"
#include "run/hints.h"

namespace veska::run {

// Ends a run on an error: the code picks a fixed message for stdout, the errno becomes a system
// text on stderr, the hints follow, and the hostlist is released before the process exits. The
// overload for a Status unpacks it and calls the other, so both keep the same order of output.
std::string_view error_message(FatalCode code) {
  switch (code) {
    case FatalCode::kIndexOpen:
      return "Can't open netscape's fat file";
    case FatalCode::kMakeDir:
      return "Can't make directory";
    case FatalCode::kOpenFile:
      return "Can't open file";
    case FatalCode::kRead:
      return "file read error";
    case FatalCode::kWrite:
      return "file write error";
    case FatalCode::kMemory:
      return "Memmory allocate error";
    case FatalCode::kIniOpen:
      return "Can't open veska.ini";
    case FatalCode::kIniKey:
      return "ini file error";
    case FatalCode::kClose:
      return "Can't close file";
  }
  return {};
}

void fatal_error(FatalCode code, int error_number, bookmark::Hostlist* hostlist,
                 std::span<const std::string> hints) {
  std::string_view message = error_message(code);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed before stderr is written, so that the message comes first where both streams reach the
  // same terminal or file.
  std::fflush(stdout);
  std::string text = platform::error_text(error_number);
  std::fprintf(stderr, "system:: %s\n", text.c_str());
  std::fflush(stderr);
  for (const std::string& hint : hints) {
    if (!hint.empty()) print_hint(hint);
  }
  // std::exit does not unwind the stack, so a hostlist that lives in a caller's frame gets no
  // destructor call and must be released here.
  if (hostlist != nullptr) hostlist->release_hostlist();
  std::exit(1);
}

void fatal_error(const Status& status, bookmark::Hostlist* hostlist,
                 std::span<const std::string> hints) {
  fatal_error(status.code(), status.error_number(), hostlist, hints);
}

}  // namespace veska::run
