// The POSIX answers of the path rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/identity.h"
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

using PosixFsTest = testing_support::TempDirTest;

// Linux: the file has no name at all until commit, so a killed run leaves
// nothing in the folder.
TEST_F(PosixFsTest, UnwrittenFileHasNoNameInTheFolder) {
  write_file("OLD.HTM", "old");
  for (const char* name : {"NEW.HTM", "OLD.HTM"}) {
    SCOPED_TRACE(name);
    ReplacementFile out;
    ASSERT_TRUE(out.open(path(name), ReplacementFile::Links::kReplace,
                         ReplacementFile::Placement::kInPlaceWhenNew));
    ASSERT_TRUE(out.file().write_all("new", 3));
    EXPECT_EQ(listing(), "OLD.HTM");
  }
  EXPECT_EQ(read_file("OLD.HTM"), "old");
}

TEST_F(PosixFsTest, LinkThatAppearsBeforeCommitIsReplacedNotFollowed) {
  write_file("outside", "private");
  ReplacementFile out;
  ASSERT_TRUE(out.open(path("A.HTM"), ReplacementFile::Links::kReplace,
                       ReplacementFile::Placement::kInPlaceWhenNew));
  ASSERT_TRUE(out.file().write_all("new", 3));
  ASSERT_EQ(::symlink(path("outside").c_str(), path("A.HTM").c_str()), 0);
  ASSERT_TRUE(out.commit(/*sync=*/false));
  struct stat st;
  ASSERT_EQ(::lstat(path("A.HTM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("A.HTM"), "new");
  EXPECT_EQ(read_file("outside"), "private");
}

TEST_F(PosixFsTest, ReplacedFileKeepsItsPermissions) {
  write_file("LIST", "old");
  ASSERT_EQ(::chmod(path("LIST").c_str(), 0640), 0);
  ReplacementFile out;
  ASSERT_TRUE(out.open(path("LIST")));
  ASSERT_TRUE(out.file().write_all("new", 3));
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(out.renamed());
  struct stat st;
  ASSERT_EQ(::stat(path("LIST").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file("LIST"), "new");
}

// The tree's placement with a pipe at the name: never written into (which
// would block), but replaced by the file; an earlier run's file there keeps
// its permissions through the look that commit takes.
TEST_F(PosixFsTest, TreePlacementLooksAtTheTargetWhenItTakesTheName) {
  ASSERT_EQ(::mkfifo(path("PIPE.HTM").c_str(), 0600), 0);
  write_file("OLD.HTM", "old");
  ASSERT_EQ(::chmod(path("OLD.HTM").c_str(), 0640), 0);
  for (const char* name : {"PIPE.HTM", "OLD.HTM"}) {
    SCOPED_TRACE(name);
    ReplacementFile out;
    ASSERT_TRUE(out.open(path(name), ReplacementFile::Links::kReplace,
                         ReplacementFile::Placement::kInPlaceWhenNew));
    ASSERT_TRUE(out.file().write_all("new", 3));
    ASSERT_TRUE(out.commit(/*sync=*/false));
    EXPECT_TRUE(out.renamed());
  }
  struct stat st;
  ASSERT_EQ(::lstat(path("PIPE.HTM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("PIPE.HTM"), "new");
  ASSERT_EQ(::stat(path("OLD.HTM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file("OLD.HTM"), "new");
  EXPECT_EQ(listing(), "OLD.HTM PIPE.HTM");
}

// A second run's placement of a file over an earlier one: whatever stood
// there (a file of other permissions, one of the new file's, a link) is
// kept whole aside until the record stands, and comes back when it is
// taken back; the new file has the permissions of the one it replaced.
TEST_F(PosixFsTest, PlacementKeepingTheOldKeepsWhatStoodThere) {
  write_file("kept", "x");
  for (unsigned mode : {0640u, 0644u, 0u}) {
    for (bool take_back : {true, false}) {
      SCOPED_TRACE(testing::Message() << mode << " " << take_back);
      ::unlink(path("A.HTM").c_str());
      if (mode == 0) {
        ASSERT_EQ(::symlink(path("kept").c_str(), path("A.HTM").c_str()), 0);
      } else {
        write_file("A.HTM", "earlier");
        ASSERT_EQ(::chmod(path("A.HTM").c_str(), mode), 0);
      }
      ReplacementFile out;
      ASSERT_TRUE(out.open(path("A.HTM"), ReplacementFile::Links::kReplace,
                           ReplacementFile::Placement::kInPlaceWhenNew));
      ASSERT_TRUE(out.file().write_all("new", 3));
      ASSERT_TRUE(out.place_keeping_old());
      EXPECT_TRUE(out.renamed());
      struct stat st;
      ASSERT_EQ(::lstat(path("A.HTM").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      if (mode != 0) {
        EXPECT_EQ(st.st_mode & 07777, mode);
      }
      EXPECT_EQ(read_file("A.HTM"), "new");
      const std::string was = mode == 0 ? "x" : "earlier";
      if (take_back) {
        out.take_back_new();
        ASSERT_EQ(::lstat(path("A.HTM").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), mode == 0);
        EXPECT_EQ(read_file("A.HTM"), was);
      } else {
        const std::string old = out.take_old();
        ASSERT_EQ(::lstat(old.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), mode == 0);
        EXPECT_EQ(read_file(old.substr(old.rfind('/') + 1)), was);
        ::unlink(old.c_str());
      }
      EXPECT_EQ(listing(), "A.HTM kept");
    }
  }
}

// A real process that has ended, and a link of the temporaries' form.
TEST_F(PosixFsTest, StaleTemporaryOfAnEndedProcessGoesLinksStay) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child);
  write_file("A.HTM.veska" + gone + "-0", "half");
  write_file("kept", "x");
  ASSERT_EQ(::symlink(path("kept").c_str(),
                      path("B.HTM.veska" + gone + "-0").c_str()),
            0);
  EXPECT_EQ(remove_stale_temporaries(dir_), 1u);
  EXPECT_EQ(listing(), "B.HTM.veska" + gone + "-0 kept");
}

// One read of a folder names every link in it and nothing else, whatever
// the link names (a file, a folder, nothing); what it cannot vouch for is
// false, so that the caller looks at each file.
TEST_F(PosixFsTest, ListLinksNamesTheLinksOnly) {
  write_file("A.GIF", "a");
  make_folder("SUB");
  ASSERT_EQ(::symlink(path("A.GIF").c_str(), path("TO-FILE").c_str()), 0);
  ASSERT_EQ(::symlink(path("SUB").c_str(), path("TO-FOLDER").c_str()), 0);
  ASSERT_EQ(::symlink(path("none").c_str(), path("DANGLING").c_str()), 0);
  std::vector<std::string> links;
  ASSERT_TRUE(list_links(dir_, 8, links));
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links,
            (std::vector<std::string>{"DANGLING", "TO-FILE", "TO-FOLDER"}));
  for (const std::string_view name : {"A.GIF", "SUB", "TO-FILE", "DANGLING"}) {
    EXPECT_EQ(is_symlink(path(name)),
              std::find(links.begin(), links.end(), name) != links.end())
        << name;
  }
  EXPECT_FALSE(list_links(dir_, 2, links)) << "more links than the limit";
  EXPECT_FALSE(list_links(path("none"), 8, links));
  EXPECT_FALSE(list_links(path("A.GIF"), 8, links)) << "a file, no folder";
  EXPECT_TRUE(list_links(path("SUB"), 8, links));
  EXPECT_TRUE(links.empty());
}

}  // namespace
}  // namespace veska::platform
