#include "run/archive_feed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tests/temp_dir.h"

namespace veska::run {
namespace {

class SpilledLinesTest : public testing_support::TempDirTest {
 protected:
  static std::vector<std::string> lines_of(archive::LineStore& store,
                                           bool index, Status& status) {
    std::vector<std::string> out;
    auto sink = [&out](std::string_view line) {
      out.emplace_back(line);
      return Status::done();
    };
    status = index ? store.index_lines(sink) : store.page_lines(sink);
    return out;
  }
  std::size_t file_count() const {
    std::error_code error;
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path(""), error)) {
      static_cast<void>(e);
      ++n;
    }
    return n;
  }
};

// The spilled lines against the ones kept in memory and sorted there, over
// more runs than one merge reads at once: near-miss lines (a prefix, a
// space against a tab, equal lines) among random ones.
TEST_F(SpilledLinesTest, GivesWhatMemoryGives) {
  SpilledLines spilled(path("cache.wacz"), 512);
  archive::MemoryLines memory;
  std::mt19937 rng(1996);
  const std::vector<std::string> near = {"com,example)/ 19960101000000 {}\n",
                                         "com,example)/ 19960101000000 {}\n",
                                         "com,example)/a 19960101000000 {}\n",
                                         "com,example)/\t1\n",
                                         "com,example) 1\n",
                                         "\xFF\n",
                                         "\n"};
  for (int i = 0; i < 5000; ++i) {
    std::string line;
    if (i % 50 == 0) {
      line = near[static_cast<std::size_t>(i / 50) % near.size()];
    } else {
      const std::size_t length = rng() % 90;
      for (std::size_t j = 0; j < length; ++j) {
        line += static_cast<char>("ab ,)/\t{}\x80"[rng() % 11]);
      }
      line += '\n';
    }
    spilled.add_index_line(line);
    memory.add_index_line(line);
    if (i % 3 == 0) {
      spilled.add_page_line(line);
      memory.add_page_line(line);
    }
  }
  EXPECT_GT(file_count(), 32U);  // spilled, more runs than one merge takes
  for (const bool index : {true, false}) {
    Status a;
    Status b;
    const auto got = lines_of(spilled, index, a);
    const auto want = lines_of(memory, index, b);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(got == want) << (index ? "index" : "pages");
  }
  spilled.clear();
  EXPECT_EQ(file_count(), 0U);
}

// The sink's first failure ends the lines and is what the store returns.
TEST_F(SpilledLinesTest, SinkFailureEnds) {
  SpilledLines spilled(path("cache.wacz"), 64);
  for (int i = 0; i < 100; ++i) {
    spilled.add_index_line(std::to_string(1000 + i) + "\n");
  }
  int calls = 0;
  const Status s = spilled.index_lines([&calls](std::string_view) {
    ++calls;
    return Status::fatal(FatalCode::kWrite, ENOSPC);
  });
  EXPECT_TRUE(s.is_fatal());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace veska::run
