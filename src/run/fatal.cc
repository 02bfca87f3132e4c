// Fatal error reporting.
#include "run/fatal.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bookmark/hostlist.h"
#include "platform/fs.h"

namespace veska::run {
namespace {

constexpr std::array<std::string_view, 10> error_messages = {
    "",
    "Can't open netscape's fat file",
    "Can't make directory",
    "Can't open file",
    "file read error",
    "file write error",
    "Memmory allocate error",
    "Can't open veska.ini",
    "ini file error",
    "Can't close file",
};

}  // namespace

std::string_view error_message(int code) {
  if (code < 0 || static_cast<std::size_t>(code) >= error_messages.size()) {
    return {};
  }
  return error_messages[static_cast<std::size_t>(code)];
}

void fatal_error(int code, bookmark::Hostlist* hostlist, int error_number) {
  std::string_view message = error_message(code);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::string text = platform::error_text(error_number);
  std::fprintf(stderr, "system:: %s\n", text.c_str());
  std::fflush(stderr);
  if (hostlist != nullptr) hostlist->release_hostlist();
  std::exit(1);
}

}  // namespace veska::run
