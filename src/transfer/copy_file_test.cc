// The file copier on real files.
#include "transfer/copy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace veska::transfer {
namespace {

class CopyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/veska-copy-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string path(const char* name) const { return root_ + "/" + name; }
  void write(const std::string& file, const std::string& data) const {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  std::string read(const std::string& file) const {
    std::string data;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        data.append(buf, n);
      }
      std::fclose(f);
    }
    return data;
  }
  std::string root_;
};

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
  write(path("src"), data);
  CopyCounts counts;
  Status status = copy_file(path("src"), path("dst"), &counts);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(read(path("dst")), data);
  EXPECT_EQ(counts.chunk_size, GetParam().chunk);
  EXPECT_EQ(counts.reads, GetParam().reads);
  EXPECT_EQ(counts.writes, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySizeTest, testing::ValuesIn(kSizes));

TEST_F(CopyFileTest, ReplacesALongerExistingFile) {
  write(path("src"), "new\r\n\x1A\xFF");
  write(path("dst"), std::string(1000, 'o'));
  ASSERT_EQ(copy_file(path("src"), path("dst")).code, 0);
  EXPECT_EQ(read(path("dst")), "new\r\n\x1A\xFF");
}

TEST_F(CopyFileTest, MissingSourceCreatesAndChangesNothing) {
  write(path("dst"), "keep");
  EXPECT_EQ(copy_file(path("none"), path("dst")).code, 1);
  EXPECT_EQ(read(path("dst")), "keep");
  EXPECT_EQ(copy_file(path("none"), path("new")).code, 1);
  struct stat st;
  EXPECT_NE(::stat(path("new").c_str(), &st), 0);
}

TEST_F(CopyFileTest, FailuresAreFatalCodes) {
  write(path("src"), "x");
  ::mkdir(path("dir").c_str(), 0777);
  Status to_dir = copy_file(path("src"), path("dir"));
  EXPECT_EQ(to_dir.code, 3);
  EXPECT_EQ(to_dir.error_number, EISDIR);
  EXPECT_EQ(copy_file(path("dir"), path("out")).code, 4);  // reading a folder
  EXPECT_EQ(copy_file(path("src"), "/dev/full").code, 5);  // a full disk
}

}  // namespace
}  // namespace veska::transfer
