// The file copier on real files.
#include "transfer/copy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/temp_dir.h"

namespace veska::transfer {
namespace {

using CopyFileTest = testing_support::TempDirTest;

struct SizeCase {
  std::size_t size;
  std::size_t chunk;
  int reads;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size; }

constexpr SizeCase kSizes[] = {
    {0, 1, 0},  // no read at all; the buffer is never of size zero
    {1, 1, 1},         {65279, 65279, 1},         {65280, 65280, 1},
    {65281, 65280, 2}, {3 * 65280 + 5, 65280, 4},
};

class CopySizeTest : public CopyFileTest,
                     public testing::WithParamInterface<SizeCase> {};

TEST_P(CopySizeTest, CopiesEveryByteInWholeChunks) {
  std::string data(GetParam().size, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);  // CR, LF, 0x1A too
  }
  write_file("src", data);
  CopyCounts counts;
  Status status = copy_file(path("src"), path("dst"), &counts);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(read_file("dst"), data);
  EXPECT_EQ(counts.chunk_size, GetParam().chunk);
  EXPECT_EQ(counts.reads, GetParam().reads);
  EXPECT_EQ(counts.writes, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySizeTest, testing::ValuesIn(kSizes));

TEST_F(CopyFileTest, ReplacesALongerExistingFile) {
  write_file("src", "new\r\n\x1A\xFF");
  write_file("dst", std::string(1000, 'o'));
  ASSERT_EQ(copy_file(path("src"), path("dst")).code, 0);
  EXPECT_EQ(read_file("dst"), "new\r\n\x1A\xFF");
}

TEST_F(CopyFileTest, MissingSourceCreatesAndChangesNothing) {
  write_file("dst", "keep");
  EXPECT_EQ(copy_file(path("none"), path("dst")).code, 1);
  EXPECT_EQ(read_file("dst"), "keep");
  EXPECT_EQ(copy_file(path("none"), path("new")).code, 1);
  struct stat st;
  EXPECT_NE(::stat(path("new").c_str(), &st), 0);
}

TEST_F(CopyFileTest, FailuresAreFatalCodes) {
  write_file("src", "x");
  ::mkdir(path("dir").c_str(), 0777);
  Status to_dir = copy_file(path("src"), path("dir"));
  EXPECT_EQ(to_dir.code, 3);
  EXPECT_EQ(to_dir.error_number, EISDIR);
  EXPECT_EQ(copy_file(path("dir"), path("out")).code, 4);  // reading a folder
  EXPECT_EQ(copy_file(path("src"), "/dev/full").code, 5);  // a full disk
}

}  // namespace
}  // namespace veska::transfer
