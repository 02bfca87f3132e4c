// Folders and binary files on a real file system.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_system.h"
#include "tests/temp_dir.h"

namespace veska::platform {
namespace {

using FsTest = testing_support::TempDirTest;

// A path counts as already there only when a folder stands at it. A file of that name gives
// kFailed with ENOTDIR, so a caller may treat kMade and kExists alike as a folder it can use.
TEST_F(FsTest, MakeDirTellsMadeFromExistingFromFailed) {
  EXPECT_EQ(make_dir(path("a")), DirResult::kMade);
  EXPECT_EQ(make_dir(path("a")), DirResult::kExists);
  // The parent is missing and is not made on the way: make_dir adds one level per call.
  EXPECT_EQ(make_dir(path("missing/b")), DirResult::kFailed);
  BinaryFile file;
  ASSERT_TRUE(file.open_write(path("f")));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(make_dir(path("f")), DirResult::kFailed);  // a file stands there
  EXPECT_EQ(errno, ENOTDIR);
  // The explicit length keeps the NUL inside the name. From the bare literal the view would end at
  // "n", a good name, and the call would make a folder.
  EXPECT_EQ(make_dir(path(std::string_view("n\0ul", 4))), DirResult::kFailed);
}

TEST_F(FsTest, ListFilesNamesRegularFilesOnly) {
  // The folder is there to be left out of the list. With a single file beside it, the comparison
  // below does not depend on the order in which the system lists entries.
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
  // The file now holds "aXYdef" and the position is still 6, so "gh" lands at bytes 6 and 7.
  // Writing "!" at 10 then leaves bytes 8 and 9 as zeros and makes the file 11 bytes long.
  ASSERT_TRUE(file.write_at(1, "XY", 2));
  ASSERT_TRUE(file.write_all("gh", 2));    // goes on after "f", not after "Y"
  ASSERT_TRUE(file.write_at(10, "!", 1));  // past the end: a gap of zeros
  ASSERT_TRUE(file.close());
  ASSERT_TRUE(file.open_read(path("f")));
  char head[2];
  ASSERT_EQ(file.read(head, 2), 2);
  char at[16];
  // From offset 2 to the end at 11 there are 9 bytes, fewer than the buffer takes: a short count
  // is no failure.
  ASSERT_EQ(file.read_at(2, at, sizeof at), 9);
  // The length is given because the expected text has NULs in it; a plain literal would be cut
  // after "Ydefgh".
  EXPECT_EQ(std::string(at, 9), std::string("Ydefgh\0\0!", 9));
  // Offset 11 is exactly the end of the file, which reads as 0 bytes and not as the error value
  // -1.
  EXPECT_EQ(file.read_at(11, at, sizeof at), 0);
  char rest[16];
  ASSERT_EQ(file.read(rest, sizeof rest), 9);  // read goes on after "aX"
  EXPECT_EQ(std::string(rest, 9), std::string("Ydefgh\0\0!", 9));
}

// No process has this number: above Linux's largest, and odd, where
// Windows numbers its processes in fours.
constexpr unsigned long kNoProcess = 4194305;

struct OwnerCase {
  std::string_view name;
  unsigned long owner;  // 0: no temporary name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OwnerCase. A failing case is then shown by its name instead of its raw bytes.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

// The accepted numbers run from 1 to 4294967295, the largest 32-bit value; one more is refused,
// not wrapped round. Both numbers must be plain digits, with no sign and nothing after the second,
// and the mark is matched in lower case only.
constexpr OwnerCase kOwnerCases[] = {
    {"A.HTM.veska123-0", 123},
    {"A.HTM.veska123-45", 123},
    {"A.veska1-2.veska3-4", 3},  // the last mark counts
    {"BMLIST.veska4294967295-0", 4294967295},
    {"A.HTM.veska123", 0},
    {"A.HTM.veska123-", 0},
    {"A.HTM.veska-0", 0},
    {"A.HTM.veska12a-0", 0},
    {"A.HTM.veska123-0x", 0},
    {"A.HTM.veska123-0.bak", 0},
    {"A.HTM.VESKA123-0", 0},
    {".veska123-0", 0},  // no target name before the mark
    {"A.HTM.veska0-0", 0},
    {"A.HTM.veska4294967296-0", 0},
    {"A.HTM.veska12345678901-0", 0},
    {"A.HTM.veska+12-0", 0},
};

// Reading an owner works on the name alone, so these cases need no temporary folder.
class TemporaryOwnerTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(TemporaryOwnerTest, ReadsTheProcessNumber) {
  const std::optional<unsigned long> owner = temporary_owner(GetParam().name);
  // A name without an owner gives no value, which value_or turns into the 0 that the table uses
  // for it.
  EXPECT_EQ(owner.value_or(0), GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryOwnerTest,
                         testing::ValuesIn(kOwnerCases));

TEST_F(FsTest, StaleTemporariesOfGoneProcessesAreRemovedAndNothingElse) {
  // The test's own process is surely running, so a temporary file bearing its number must survive.
  const std::string own = std::to_string(system::process_number());
  const std::string gone = std::to_string(kNoProcess);
  const std::vector<std::string> stale = {"A.HTM.veska" + gone + "-0",
                                          "BMLIST.veska" + gone + "-12"};
  // Each name fails one condition for removal: the first has a running owner, the second lacks the
  // "-0" part, the third has no mark at all.
  const std::vector<std::string> kept = {"A.HTM.veska" + own + "-0",
                                         "A.HTM.veska" + gone, "notes.txt"};
  for (const std::string& name : stale) write_file(name, "x");
  for (const std::string& name : kept) write_file(name, "x");
  // The name matches a stale temporary in full, so being a folder is the one thing that keeps it.
  make_folder("C.veska" + gone + "-0");
  EXPECT_EQ(remove_stale_temporaries(dir_), stale.size());
  for (const std::string& name : stale) EXPECT_FALSE(exists(path(name)));
  for (const std::string& name : kept) EXPECT_TRUE(exists(path(name)));
  EXPECT_TRUE(is_dir(path("C.veska" + gone + "-0")));
  // A folder that cannot be listed counts as nothing removed.
  EXPECT_EQ(remove_stale_temporaries(path("missing")), 0u);
}

TEST_F(FsTest, NewFileIsInvisibleUntilCommitted) {
  // The abandoned round comes first and must leave the folder empty, so that the committed round
  // again starts with no A.HTM.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    ReplacementFile out;
    ASSERT_TRUE(out.open(path("A.HTM"), ReplacementFile::Links::kReplace,
                         ReplacementFile::Placement::kInPlaceWhenNew));
    ASSERT_TRUE(out.file().write_all("new", 3));
    EXPECT_FALSE(exists(path("A.HTM")));
    if (!commit) {
      out.abandon();
      // An empty listing shows more than a missing target: no temporary name is left behind
      // either.
      EXPECT_EQ(listing(), "");
      continue;
    }
    ASSERT_TRUE(out.commit(/*sync=*/false));
    EXPECT_FALSE(out.renamed());
    EXPECT_EQ(listing(), "A.HTM");
    EXPECT_EQ(read_file("A.HTM"), "new");
  }
}

TEST_F(FsTest, FileThatAppearsBeforeCommitIsReplacedWhole) {
  ReplacementFile out;
  ASSERT_TRUE(out.open(path("A.HTM"), ReplacementFile::Links::kReplace,
                       ReplacementFile::Placement::kInPlaceWhenNew));
  ASSERT_TRUE(out.file().write_all("new", 3));
  // The target appears after open found the name free. Its text is longer than "new" on purpose:
  // writing over it in place would leave "neweone else's, longer", which the content check below
  // would catch.
  write_file("A.HTM", "someone else's, longer");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(read_file("A.HTM"), "new");
  EXPECT_EQ(listing(), "A.HTM");
}

// A file this run placed new is removed and replaced without a rename, by
// either placement; one that is no longer it (another's file stands there)
// is renamed over, so that its folder is synced.
TEST_F(FsTest, OwnFileIsReplacedWithoutARenameAndOnlyWhileItStands) {
  for (auto placement : {ReplacementFile::Placement::kInPlaceWhenNew,
                         ReplacementFile::Placement::kBeside}) {
    for (bool still_own : {true, false}) {
      SCOPED_TRACE(testing::Message() << still_own);
      // Clears what the round before left, so that `first` is placed as new and has an identity to
      // hand on.
      remove_file(path("A.GIF"));
      ReplacementFile first;
      ASSERT_TRUE(first.open(path("A.GIF"), ReplacementFile::Links::kReplace,
                             ReplacementFile::Placement::kInPlaceWhenNew));
      ASSERT_TRUE(first.commit(/*sync=*/false));
      ASSERT_TRUE(first.placed_new());
      const FileId own = first.id();
      if (!still_own) {
        // The stranger is made under another name while the own file still exists, so the two
        // cannot share an identity. Writing into A.GIF itself could have kept the old one.
        write_file("B.GIF", "someone else's");
        ASSERT_EQ(std::rename(path("B.GIF").c_str(), path("A.GIF").c_str()), 0);
      }
      ReplacementFile second;
      ASSERT_TRUE(second.open(path("A.GIF"), ReplacementFile::Links::kReplace,
                              placement));
      // Told before the commit which file is the run's own; the identity, not the name, decides
      // whether a rename is needed.
      second.replace_own(own);
      ASSERT_TRUE(second.file().write_all("second", 6));
      if (placement == ReplacementFile::Placement::kBeside) {
        // The content is closed before it has its name, and commit must still be able to place it.
        ASSERT_TRUE(second.close_unplaced());
      }
      ASSERT_TRUE(second.commit(/*sync=*/false));
      EXPECT_EQ(second.renamed(), !still_own);
      EXPECT_EQ(second.placed_new(), still_own);
      EXPECT_EQ(read_file("A.GIF"), "second");
      EXPECT_EQ(listing(), "A.GIF");
    }
  }
}

// Placed at once, whatever stood there: nothing, the run's own file, or
// an earlier file; taken back, the target is as it was, and the kept
// version is the caller's to remove once the placement stands.
TEST_F(FsTest, PlacementKeepingTheOldIsTakenBackWhole) {
  enum class Before { kNothing, kOwn, kEarlier };
  for (Before before : {Before::kNothing, Before::kOwn, Before::kEarlier}) {
    for (bool take_back : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(before) << " " << take_back);
      remove_file(path("A.GIF"));
      FileId own;
      if (before == Before::kOwn) {
        ReplacementFile first;
        ASSERT_TRUE(first.open(path("A.GIF"), ReplacementFile::Links::kReplace,
                               ReplacementFile::Placement::kInPlaceWhenNew));
        ASSERT_TRUE(first.file().write_all("own", 3));
        ASSERT_TRUE(first.commit(/*sync=*/false));
        own = first.id();
      } else if (before == Before::kEarlier) {
        write_file("A.GIF", "earlier");
      }
      // An empty string stands for no file, which works because the two other states have content.
      const std::string was = before == Before::kNothing ? ""
                              : before == Before::kOwn   ? "own"
                                                         : "earlier";
      ReplacementFile out;
      ASSERT_TRUE(out.open(path("A.GIF"), ReplacementFile::Links::kReplace,
                           ReplacementFile::Placement::kInPlaceWhenNew));
      if (before == Before::kOwn) out.replace_own(own);
      ASSERT_TRUE(out.file().write_all("new", 3));
      ASSERT_TRUE(out.place_keeping_old());
      EXPECT_FALSE(out.holds_file());
      EXPECT_EQ(read_file("A.GIF"), "new");
      // Replacing the run's own file counts as placing a new one; only a file from elsewhere
      // counts as renamed over.
      EXPECT_EQ(out.renamed(), before == Before::kEarlier);
      EXPECT_EQ(out.placed_new(), before != Before::kEarlier);
      if (take_back) {
        // For an earlier file this must bring back "earlier" under A.GIF; where nothing stood, the
        // name must be free again and read_file answers "<missing>".
        out.take_back_new();
        EXPECT_EQ(listing(), was.empty() ? "" : "A.GIF");
        EXPECT_EQ(read_file("A.GIF"), was.empty() ? "<missing>" : was);
      } else {
        // Takes over the name of the kept version, and with it the duty to remove the file. It is
        // empty when there was nothing to keep.
        const std::string old = out.take_old();
        EXPECT_EQ(old.empty(), before == Before::kNothing);
        if (!old.empty()) {
          EXPECT_EQ(folder_of(old), folder_of(path("A.GIF")));
          // read_file takes a name within the test folder, so the folder part is cut off.
          EXPECT_EQ(read_file(old.substr(old.rfind('/') + 1)), was);
          remove_file(old);
        }
        // Once take_old has been called the placement is final, and abandon must not undo it.
        out.abandon();  // nothing left to put back
        EXPECT_EQ(listing(), "A.GIF");
        EXPECT_EQ(read_file("A.GIF"), "new");
      }
    }
  }
}

// The pictures' placement: a file that is there, or appears before the
// commit, is never replaced.
TEST_F(FsTest, NewOnlyNeverReplaces) {
  write_file("THERE.GIF", "user's");
  ReplacementFile out;
  EXPECT_FALSE(out.open(path("THERE.GIF"), ReplacementFile::Links::kReplace,
                        ReplacementFile::Placement::kNewOnly));
  EXPECT_EQ(errno, EEXIST);
  // The same object is opened again after a refused open, and below after a failed commit: neither
  // may leave state that spoils the next use.
  ASSERT_TRUE(out.open(path("LATE.GIF"), ReplacementFile::Links::kReplace,
                       ReplacementFile::Placement::kNewOnly));
  ASSERT_TRUE(out.file().write_all("ours", 4));
  // The name was free at open, so only the commit itself can notice this file.
  write_file("LATE.GIF", "user's");
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(out.open(path("NEW.GIF"), ReplacementFile::Links::kReplace,
                       ReplacementFile::Placement::kNewOnly));
  ASSERT_TRUE(out.file().write_all("ours", 4));
  ASSERT_TRUE(out.commit());
  // Exactly three names: the failed commit left no temporary file behind.
  EXPECT_EQ(listing(), "LATE.GIF NEW.GIF THERE.GIF");
  EXPECT_EQ(read_file("LATE.GIF"), "user's");
  EXPECT_EQ(read_file("NEW.GIF"), "ours");
}

// kBeside looks first; kInPlaceWhenNew begins without a look and finds the
// folder when the file is to take its name.
TEST_F(FsTest, ReplacementOfAFolderIsRefused) {
  make_folder("D");
  for (auto placement : {ReplacementFile::Placement::kBeside,
                         ReplacementFile::Placement::kInPlaceWhenNew}) {
    ReplacementFile out;
    // The refusal may come from open or from commit. Whichever call failed last has set the errno
    // checked after the block.
    if (out.open(path("D"), ReplacementFile::Links::kReplace, placement)) {
      EXPECT_EQ(placement, ReplacementFile::Placement::kInPlaceWhenNew);
      ASSERT_TRUE(out.file().write_all("new", 3));
      EXPECT_FALSE(out.commit());
    }
    EXPECT_EQ(errno, EISDIR);
  }
  // The folder still stands, and neither attempt left a file beside it.
  EXPECT_EQ(listing(), "D");
}

TEST(ErrorTextTest, NamesTheError) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace veska::platform
