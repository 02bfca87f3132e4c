// Distinct 8.3 names.
#include "naming/unique_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veska::naming {
namespace {

// Checks unique_dos_name against a set that plays the folder. This helper inserts each name it
// gets, so asking for the same name again gives the next number, and the order of the calls
// matters.
std::string unique_in(std::set<std::string, std::less<>>& folder,
                      std::string_view name) {
  std::string got = unique_dos_name(
      name, [&](std::string_view n) { return folder.contains(n); });
  folder.insert(got);
  return got;
}

TEST(UniqueDosName, NumbersTheLaterNamesTheDosWay) {
  std::set<std::string, std::less<>> folder;
  EXPECT_EQ(unique_in(folder, "JAMRAMES.HTM"), "JAMRAMES.HTM");
  EXPECT_EQ(unique_in(folder, "JAMRAMES.HTM"), "JAMRAM~1.HTM");
  EXPECT_EQ(unique_in(folder, "JAMRAMES.HTM"), "JAMRAM~2.HTM");
  // Uses up ~3 to ~9, so that the next call needs two digits and the base drops from six
  // characters to five.
  for (int i = 3; i <= 9; ++i) unique_in(folder, "JAMRAMES.HTM");
  EXPECT_EQ(unique_in(folder, "JAMRAMES.HTM"), "JAMRA~10.HTM");
  // Short bases keep all of theirs; names without an extension too.
  EXPECT_EQ(unique_in(folder, "A.GIF"), "A.GIF");
  EXPECT_EQ(unique_in(folder, "A.GIF"), "A~1.GIF");
  EXPECT_EQ(unique_in(folder, "DOCS"), "DOCS");
  EXPECT_EQ(unique_in(folder, "DOCS"), "DOCS~1");
  // A name taken by a "~" name already is skipped over.
  folder.insert("B~1.HTM");
  EXPECT_EQ(unique_in(folder, "B.HTM"), "B.HTM");
  EXPECT_EQ(unique_in(folder, "B.HTM"), "B~2.HTM");
}

TEST(UniqueDosName, StaysAnEightThreeName) {
  std::set<std::string, std::less<>> folder;
  for (int i = 0; i < 1200; ++i) {
    const std::string got = unique_in(folder, "ABCDEFGH.HTM");
    const std::size_t dot = got.find('.');
    ASSERT_LE(dot, 8u) << got;
    ASSERT_EQ(got.substr(dot), ".HTM") << got;
  }
  // As many names as calls: none came twice. The numbers run to 1199, since the first call kept
  // the plain name.
  EXPECT_EQ(folder.size(), 1200u);
  EXPECT_TRUE(folder.contains("ABC~1000.HTM"));
}

}  // namespace
}  // namespace veska::naming
