// The Windows answers of the path rules, and the errors of the Win32 calls
// as the program reports them.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string_view>

#include "platform/fs.h"
#include "tests/temp_dir.h"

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
    {"D:/WWW", "C:/work", "D:/WWW"},
    {"d:/log", "/cwd", "d:/log"},
    // LOGDIR "C:\" is "C:" once its trailing "/" is gone: the root, as the
    // program joins "/H" to it.
    {"C:", "D:/work", "C:"},
    {"//server/share/www", "C:/work", "//server/share/www"},
    {"out/www", "C:/work", "C:/work/out/www"},
    {"out", "C:/", "C:/out"},
    {"", "C:/work", ""},
    // Rooted but without a drive: the drive of the current folder.
    {"/WWW", "C:/work", "C:/WWW"},
    {"/WWW", "//server/share/work", "//server/share/WWW"},
    {"/WWW", "", "/WWW"},
    // A drive and a relative name: below the current folder on that drive,
    // or below the drive's root when the current folder is elsewhere.
    {"c:WWW", "C:/work", "C:/work/WWW"},
    {"D:WWW", "C:/work", "D:/WWW"},
    {"1:/x", "C:/work", "C:/work/1:/x"},  // no drive letter
};

class AbsolutePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, JoinsTheCurrentFolder) {
  EXPECT_EQ(absolute_path(GetParam().path, GetParam().current_dir),
            GetParam().absolute);
}

INSTANTIATE_TEST_SUITE_P(Windows, AbsolutePathTest,
                         testing::ValuesIn(kPathCases));

TEST(FolderOfTest, WindowsPaths) {
  EXPECT_EQ(folder_of("a/b/c.htm"), "a/b");
  EXPECT_EQ(folder_of("C:/c.htm"), "C:/");
  EXPECT_EQ(folder_of("C:c.htm"), "C:.");
  EXPECT_EQ(folder_of("C:/www/c.htm"), "C:/www");
  EXPECT_EQ(folder_of("c.htm"), ".");
}

TEST(CurrentDirTest, HasSlashesAndADrive) {
  const std::string dir = current_dir();
  ASSERT_GE(dir.size(), 3u);
  EXPECT_EQ(dir[1], ':');
  EXPECT_EQ(dir.find('\\'), std::string::npos) << dir;
}

using WinFsTest = testing_support::TempDirTest;

// The Win32 errors become the errno values that POSIX gives for the same
// fault, so that "system:: ..." reads the same.
TEST_F(WinFsTest, ErrorsAreThePosixOnes) {
  BinaryFile file;
  EXPECT_FALSE(file.open_read(path("missing")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file.open_write(path("missing/x")));
  EXPECT_EQ(errno, ENOENT);
  make_folder("folder");
  EXPECT_FALSE(file.open_write(path("folder")));
  EXPECT_EQ(errno, EISDIR);
  write_file("taken", "x");
  EXPECT_FALSE(file.create_new(path("taken")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(file.create_new(path("folder")));
  EXPECT_EQ(errno, EEXIST);
  // A folder opens for reading, as on POSIX, and tells what it is.
  ASSERT_TRUE(file.open_read(path("folder")));
  FileInfo info;
  ASSERT_TRUE(file.info(info));
  EXPECT_TRUE(info.is_folder);
  char byte;
  EXPECT_EQ(file.read(&byte, 1), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(error_text(EISDIR), "Is a directory");
  EXPECT_EQ(error_text(ENOSPC), "No space left on device");
}

// A device's name opens the device in any folder: it is never a file that
// the program makes, but a replacement named so on purpose writes to it.
TEST_F(WinFsTest, DeviceNamesAreNoFiles) {
  BinaryFile file;
  for (const char* name : {"CON", "con.htm", "NUL.GIF", "Aux", "PRN.TXT",
                           "COM1.HTM", "lpt9", "CONOUT$", "NUL .HTM"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file.open_write(path(name)));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(file.create_new(path(name)));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(make_dir(path(name)), DirResult::kFailed);
  }
  // Read, NUL is empty, as /dev/null is.
  ASSERT_TRUE(file.open_read(path("nul.htm")));
  char byte;
  EXPECT_EQ(file.read(&byte, 1), 0);
  // Near misses are ordinary names.
  for (const char* name : {"CONS.HTM", "COM0", "LPT10", "NULL.GIF", "XCON"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(file.open_write(path(name)));
    EXPECT_TRUE(file.close());
  }
  EXPECT_EQ(listing(), "COM0 CONS.HTM LPT10 NULL.GIF XCON");
}

TEST_F(WinFsTest, ReplacementOfNulWritesToIt) {
  for (auto placement : {ReplacementFile::Placement::kBeside,
                         ReplacementFile::Placement::kInPlaceWhenNew}) {
    ReplacementFile replacement;
    const bool opened = replacement.open(
        path("NUL"), ReplacementFile::Links::kFollow, placement);
    if (placement == ReplacementFile::Placement::kInPlaceWhenNew) {
      // The local tree's mode: a page never goes to a device.
      EXPECT_FALSE(opened);
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    ASSERT_TRUE(opened);
    ASSERT_TRUE(replacement.file().write_all("text", 4));
    EXPECT_TRUE(replacement.commit(/*sync=*/false));
    EXPECT_FALSE(replacement.renamed());
  }
  EXPECT_EQ(listing(), "");
}

// Names are bytes in the ANSI code page, never converted on the way.
TEST_F(WinFsTest, BackslashesAndSlashesNameTheSameFile) {
  write_file("a.txt", "x");
  std::string windows_form = path("a.txt");
  for (char& c : windows_form) {
    if (c == '/') c = '\\';
  }
  EXPECT_TRUE(exists(windows_form));
  ReplacementFile replacement;
  ASSERT_TRUE(replacement.open(windows_form));
  ASSERT_TRUE(replacement.file().write_all("new", 3));
  ASSERT_TRUE(replacement.commit());
  EXPECT_EQ(read_file("a.txt"), "new");
  EXPECT_EQ(listing(), "a.txt");
}

}  // namespace
}  // namespace veska::platform
