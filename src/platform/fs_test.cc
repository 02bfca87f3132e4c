// Folders and binary files on a real file system.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/temp_dir.h"

namespace veska::platform {
namespace {

using FsTest = testing_support::TempDirTest;

TEST_F(FsTest, MakeDirTellsMadeFromExistingFromFailed) {
  EXPECT_EQ(make_dir(path("a")), DirResult::kMade);
  EXPECT_EQ(make_dir(path("a")), DirResult::kExists);
  EXPECT_EQ(make_dir(path("missing/b")), DirResult::kFailed);
  BinaryFile file;
  ASSERT_TRUE(file.open_write(path("f")));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(make_dir(path("f")), DirResult::kFailed);  // a file stands there
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(make_dir(path(std::string_view("n\0ul", 4))), DirResult::kFailed);
}

TEST_F(FsTest, ListFilesNamesRegularFilesOnly) {
  ASSERT_EQ(make_dir(path("sub")), DirResult::kMade);
  BinaryFile file;
  ASSERT_TRUE(file.open_write(path("M0ABC.HTM")));
  ASSERT_TRUE(file.close());
  std::vector<std::string> names;
  ASSERT_TRUE(list_files(dir_, names));
  EXPECT_EQ(names, std::vector<std::string>{"M0ABC.HTM"});
}

TEST_F(FsTest, PositionalWritesAndReadsLeaveThePositionAlone) {
  BinaryFile file;
  ASSERT_TRUE(file.open_write(path("f")));
  ASSERT_TRUE(file.write_all("abcdef", 6));
  ASSERT_TRUE(file.write_at(1, "XY", 2));
  ASSERT_TRUE(file.write_all("gh", 2));    // goes on after "f", not after "Y"
  ASSERT_TRUE(file.write_at(10, "!", 1));  // past the end: a gap of zeros
  ASSERT_TRUE(file.close());
  ASSERT_TRUE(file.open_read(path("f")));
  char head[2];
  ASSERT_EQ(file.read(head, 2), 2);
  char at[16];
  ASSERT_EQ(file.read_at(2, at, sizeof at), 9);
  EXPECT_EQ(std::string(at, 9), std::string("Ydefgh\0\0!", 9));
  EXPECT_EQ(file.read_at(11, at, sizeof at), 0);
  char rest[16];
  ASSERT_EQ(file.read(rest, sizeof rest), 9);  // read goes on after "aX"
  EXPECT_EQ(std::string(rest, 9), std::string("Ydefgh\0\0!", 9));
}

TEST(ErrorTextTest, NamesTheError) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace veska::platform
