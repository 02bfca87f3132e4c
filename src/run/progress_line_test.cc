/*
 * Checks the wording of the progress line through ProgressLine::text alone, so no terminal or
 * running clock takes part. One parameterized test takes its cases from a table and compares the
 * whole string, blanks and commas included.
 */
#include "run/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>

namespace veska::run {
namespace {

using std::chrono::milliseconds;

struct LineCase {
  std::size_t done;
  std::optional<std::size_t> total;
  std::uintmax_t bytes;
  milliseconds elapsed;
  std::string_view line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.done << " of " << (c.total ? std::to_string(*c.total) : "?") << ", "
      << c.bytes << " bytes, " << c.elapsed.count() << " ms";
}

// The rows sit where the wording changes: 1023 stays in bytes and 1024 becomes 1 KB, while 3599999
// ms still reads 59:59, as part seconds are dropped. Likewise 61 s over 3 records leaves 20.3 s
// for the fourth, shown as 0:20.
constexpr LineCase kLines[] = {
    {0, 10, 0, milliseconds(0), "veska: records 0 of 10, 0 bytes, 0:00 so far"},
    // The time left is the time so far for each record still to come.
    {1, 4, 1023, milliseconds(2000),
     "veska: records 1 of 4, 1023 bytes, 0:02 so far, about 0:06 left"},
    {3, 4, 1024, milliseconds(61000),
     "veska: records 3 of 4, 1 KB, 1:01 so far, about 0:20 left"},
    {4, 4, 1048576, milliseconds(3599999),
     "veska: records 4 of 4, 1.0 MB, 59:59 so far, about 0:00 left"},
    {10, 20, 1572864, milliseconds(3600000),
     "veska: records 10 of 20, 1.5 MB, 1:00:00 so far, about 1:00:00 left"},
    // A streaming index: no count of all, so no time left.
    {7, std::nullopt, 5, milliseconds(500),
     "veska: records 7, 5 bytes, 0:00 so far"},
};

class ProgressTextTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressTextTest, Line) {
  const LineCase& c = GetParam();
  EXPECT_EQ(ProgressLine::text(c.done, c.total, c.bytes, c.elapsed), c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgressTextTest, testing::ValuesIn(kLines));

}  // namespace
}  // namespace veska::run
