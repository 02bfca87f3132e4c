// The stop signals on Windows: the console's control events, which the
// system hands to a handler on a thread of its own.
#include <windows.h>

#include <csignal>
#include <string>

#include "platform/signals.h"

namespace veska::platform {
namespace {

// Closing the console has no C signal; it is named as POSIX names the
// terminal that went away.
constexpr int kCloseSignal = 1;

BOOL WINAPI on_console_event(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT:
      number = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      number = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
      number = kCloseSignal;
      break;
    default:
      return FALSE;  // log-off and shut-down: the default action
  }
  // A second event has the default action, as on POSIX.
  if (stop_requested()) return FALSE;
  record_stop_signal(number);
  // The process ends as soon as a close handler returns: give the run the
  // time the system allows (5 s) to discard what it writes and exit itself.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(5000);
  return TRUE;
}

}  // namespace

bool install_stop_handlers() {
  if (::SetConsoleCtrlHandler(on_console_event, TRUE)) return true;
  errno = EINVAL;
  return false;
}

std::string signal_name(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGBREAK:
      return "SIGBREAK";
    case kCloseSignal:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(number);
  }
}

int stop_exit_status(int) { return 1; }

}  // namespace veska::platform
