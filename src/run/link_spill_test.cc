#include "run/link_spill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/temp_dir.h"

namespace veska::run {
namespace {

using Pair = std::pair<std::string, std::uint32_t>;

class LinkSpillTest : public testing_support::TempDirTest {
 protected:
  // The pairs `spill` gives back, in the order given.
  static std::vector<Pair> merged(LinkSpill& spill, Status& status) {
    std::vector<Pair> out;
    status = spill.merge([&out](std::string_view target, std::uint32_t v) {
      out.emplace_back(std::string(target), v);
    });
    return out;
  }

  // The names in the test's folder.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(path(""), error)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

// The merge against std::sort of the same pairs, from one run in memory up
// to more runs than are merged at once (runs merged into longer ones).
TEST_F(LinkSpillTest, GivesEveryPairSortedFromAnyNumberOfRuns) {
  std::mt19937 random(7);
  for (const std::size_t run_bytes : {std::size_t{1} << 20, std::size_t{64},
                                      std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE(run_bytes);
    LinkSpill spill(path("report.txt"), run_bytes);
    std::vector<Pair> want;
    for (std::uint32_t i = 0; i < 500; ++i) {
      // A small alphabet gives equal targets, prefixes and empty ones; a
      // byte 0xFF sorts after every other.
      std::string target(random() % 6, 'a');
      for (char& c : target) c = "ab/\xFF"[random() % 4];
      const auto version = static_cast<std::uint32_t>(random() % 50);
      spill.add(target, version);
      want.emplace_back(target, version);
    }
    std::sort(want.begin(), want.end(), [](const Pair& a, const Pair& b) {
      const int order = std::string_view(a.first).compare(b.first);
      return order != 0 ? order < 0 : a.second < b.second;
    });
    Status status;
    EXPECT_EQ(merged(spill, status), want);
    EXPECT_TRUE(status.ok());
    // Every scratch file is gone, and the spill is empty again.
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_EQ(merged(spill, status), std::vector<Pair>{});
  }
}

TEST_F(LinkSpillTest, RunThatCannotBeWrittenIsFatal5) {
  // A folder that is not there: the first run cannot be made.
  LinkSpill spill(path("none/report.txt"), 1);
  spill.add("x", 1);
  spill.add("y", 2);
  Status status;
  EXPECT_EQ(merged(spill, status), std::vector<Pair>{});
  EXPECT_EQ(testing_support::status_name(status), "fatal 5");
}

}  // namespace
}  // namespace veska::run
