// Folders and binary files on a real file system.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace veska::platform {
namespace {

class FsTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/veska-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string root_;
};

TEST_F(FsTest, MakeDirTellsMadeFromExistingFromFailed) {
  EXPECT_EQ(make_dir(root_ + "/a"), DirResult::kMade);
  EXPECT_EQ(make_dir(root_ + "/a"), DirResult::kExists);
  EXPECT_EQ(make_dir(root_ + "/missing/b"), DirResult::kFailed);
  BinaryFile file;
  ASSERT_TRUE(file.open_write(root_ + "/f"));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(make_dir(root_ + "/f"), DirResult::kFailed);  // a file stands there
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(make_dir(root_ + std::string("/n\0ul", 5)), DirResult::kFailed);
}

TEST_F(FsTest, ListFilesNamesRegularFilesOnly) {
  ASSERT_EQ(make_dir(root_ + "/sub"), DirResult::kMade);
  BinaryFile file;
  ASSERT_TRUE(file.open_write(root_ + "/M0ABC.HTM"));
  ASSERT_TRUE(file.close());
  std::vector<std::string> names;
  ASSERT_TRUE(list_files(root_, names));
  EXPECT_EQ(names, std::vector<std::string>{"M0ABC.HTM"});
}

TEST(ErrorTextTest, NamesTheError) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace veska::platform
