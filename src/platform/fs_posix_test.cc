// The POSIX answers of the path rules.
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "platform/fs.h"

namespace veska::platform {
namespace {

struct PathCase {
  std::string_view path;
  std::string_view current_dir;
  std::string_view absolute;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.path << " in " << c.current_dir;
}

constexpr PathCase kPathCases[] = {
    {"/data/www", "/cwd", "/data/www"},
    {"out/www", "/home/me", "/home/me/out/www"},
    {"out", "/", "/out"},
    {"out", "", "/out"},
    {"", "/cwd", ""},
    // A drive letter means nothing here: a relative name with a colon.
    {"d:/log", "/cwd", "/cwd/d:/log"},
    {"//server/share", "/cwd", "//server/share"},
};

class AbsolutePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, JoinsTheCurrentFolder) {
  EXPECT_EQ(absolute_path(GetParam().path, GetParam().current_dir),
            GetParam().absolute);
}

INSTANTIATE_TEST_SUITE_P(Posix, AbsolutePathTest,
                         testing::ValuesIn(kPathCases));

TEST(FolderOfTest, PosixPaths) {
  EXPECT_EQ(folder_of("a/b/c.htm"), "a/b");
  EXPECT_EQ(folder_of("/c.htm"), "/");
  EXPECT_EQ(folder_of("c.htm"), ".");
  EXPECT_EQ(folder_of("d:c.htm"), ".");
}

}  // namespace
}  // namespace veska::platform
