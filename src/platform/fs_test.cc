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

TEST(ErrorTextTest, NamesTheError) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace veska::platform
