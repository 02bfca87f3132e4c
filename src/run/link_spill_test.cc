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
    status = spill.merge(
        [&out](std::string_view target, std::uint32_t v, std::string_view p) {
          out.emplace_back(std::string(target) + "|" + std::string(p), v);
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

// The merge against std::sort of the same entries, from one run in memory
// up to more runs than are merged at once (runs merged into longer ones),
// and the same again from a second merge; with keys kept without a common
// prefix (keys that are it, hold part of it or sort around it among them).
TEST_F(LinkSpillTest, GivesEveryEntrySortedFromAnyNumberOfRuns) {
  std::mt19937 random(7);
  // By key, then number; the order of equal pairs is open.
  auto key_order = [](const Pair& a, const Pair& b) {
    const std::string_view ka =
        std::string_view(a.first).substr(0, a.first.find('|'));
    const std::string_view kb =
        std::string_view(b.first).substr(0, b.first.find('|'));
    const int order = ka.compare(kb);
    return order != 0 ? order < 0 : a.second < b.second;
  };
  for (const std::string_view prefix : {"", "a", "ab/", "\xFF"}) {
    for (const std::size_t run_bytes : {std::size_t{1} << 20, std::size_t{64},
                                        std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE(testing::Message()
                   << run_bytes << " bytes, prefix \"" << prefix << "\"");
      std::vector<Pair> want;
      {
        LinkSpill spill(path("report.txt"), run_bytes, std::string(prefix));
        for (std::uint32_t i = 0; i < 500; ++i) {
          // A small alphabet gives equal keys, prefixes and empty ones; a
          // byte 0xFF sorts after every other.
          std::string key(random() % 6, 'a');
          for (char& c : key) c = "ab/\xFF"[random() % 4];
          const std::string payload(random() % 3, 'p');
          const auto number = static_cast<std::uint32_t>(random() % 50);
          spill.add(key, number, payload);
          key += '|';
          want.emplace_back(key + payload, number);
        }
        std::sort(want.begin(), want.end());
        for (int pass = 0; pass < 2; ++pass) {
          Status status;
          std::vector<Pair> got = merged(spill, status);
          EXPECT_TRUE(status.ok());
          EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), key_order));
          std::sort(got.begin(), got.end());
          EXPECT_EQ(got, want) << "pass " << pass;
        }
      }
      // Every scratch file is gone with the spill.
      EXPECT_EQ(files(), std::vector<std::string>{});
    }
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
