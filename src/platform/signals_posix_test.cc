// The stop signals as the system delivers them: each death test's child
// installs the handlers and raises real signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string_view>

#include "platform/signals.h"

namespace veska::platform {
namespace {

struct SignalCase {
  int number;
  std::string_view name;
  int exit_status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kSignalCases[] = {
    {SIGINT, "SIGINT", 130},
    {SIGTERM, "SIGTERM", 143},
    {SIGHUP, "SIGHUP", 129},
};

class StopSignalTest : public testing::TestWithParam<SignalCase> {};

// The handler only records: the process goes on, and says what came.
[[noreturn]] void raise_and_report(int number, int second) {
  if (!install_stop_handlers()) ::_exit(2);
  if (stop_requested()) ::_exit(3);
  ::raise(number);
  if (second != 0) ::raise(second);  // another stop signal: still the first
  std::fprintf(stderr, "stopped by %s\n", signal_name(stop_signal()).c_str());
  std::fflush(stderr);
  ::_exit(stop_requested() ? stop_exit_status(stop_signal()) : 4);
}

TEST_P(StopSignalTest, IsRecordedAndNamed) {
  const SignalCase& c = GetParam();
  const int other = c.number == SIGTERM ? SIGINT : SIGTERM;
  EXPECT_EXIT(raise_and_report(c.number, other),
              testing::ExitedWithCode(c.exit_status),
              "stopped by " + std::string(c.name) + "\n");
}

// After the first, the signal has its default action again.
TEST_P(StopSignalTest, SecondOfTheSameEndsTheProcess) {
  const SignalCase& c = GetParam();
  EXPECT_EXIT(raise_and_report(c.number, c.number),
              testing::KilledBySignal(c.number), "");
}

INSTANTIATE_TEST_SUITE_P(Posix, StopSignalTest,
                         testing::ValuesIn(kSignalCases));

TEST(SignalNameTest, OtherNumbersAreNumbered) {
  EXPECT_EQ(signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
}  // namespace veska::platform
