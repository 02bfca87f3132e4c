// The stop signals on Linux and other POSIX systems.
#include <signal.h>

#include <cerrno>
#include <string>

#include "platform/signals.h"

namespace veska::platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int number) {
  const int saved = errno;  // the interrupted code may be reading it
  record_stop_signal(number);
  errno = saved;
}

}  // namespace

bool install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write the signal interrupts goes on, so that no
  // system call of the run fails because of it; SA_RESETHAND: a second
  // signal has its default action.
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  for (int number : kStopSignals) {
    if (::sigaction(number, &action, nullptr) != 0) return false;
  }
  return true;
}

std::string signal_name(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(number);
  }
}

int stop_exit_status(int number) { return 128 + number; }

}  // namespace veska::platform
