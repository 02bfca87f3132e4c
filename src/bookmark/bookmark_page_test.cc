// Tests of the bookmark page and of the rewrite of the hostlist file.
#include "bookmark/bookmark_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bookmark/images.h"
#include "tests/temp_dir.h"

namespace veska::bookmark {
namespace {

// Neither escape touches ":", "/" or "|", so this prefix shows up in the expected links exactly as
// written here.
constexpr std::string_view kPrefix = "file:///D|/WEB";

// Pieces 1 to 14 with the colours of `style()`.
constexpr std::string_view kHead =
    "<HTML><TITLE>Bookmark for VESKA</TITLE><BODY BGCOLOR=#FFFFFF "
    "TEXT=black LINK=\"blue\" VLINK=#800080 ALINK=red>\n"
    "<H3>\n<CENTER>\n"
    "<IMG SRC=\"cup.gif\"><IMG SRC=\"pot.gif\">\n"
    "<H1>Veska for Netscape</H1>\n<H2>Contents<BR><BR>\n";
constexpr std::string_view kTail = "</BODY>\n</HTML>\n";

std::string credit() {
  return "<BR>" + std::string(kCreditText) + "\n</CENTER>\n</H2>\n";
}

// Every test gets a list file and an in-memory hostlist to go with it. Loading again in the same
// test drops the earlier entries first, since load_hostlist begins with a release.
class BookmarkTest : public testing_support::TempDirTest {
 protected:
  // The file names in the folder, sorted, joined by spaces.
  // The hostlist loaded from `data` as the file "list".
  void load(std::string_view data) {
    write_file("list", data);
    Status status = hostlist_.load_hostlist(path("list"));
    // A failed ASSERT leaves only this helper; the calling test carries on with whatever was
    // loaded.
    ASSERT_TRUE(status.ok()) << testing_support::status_name(status);
  }
  // The link colour brings its own quotes and the others have none, which shows that colours enter
  // the BODY tag unaltered. A change here must be matched in kHead.
  BookmarkStyle style() const {
    return {path("bookmark.htm"), path("list"), "#FFFFFF", "black",
            "\"blue\"",           "#800080",    "red"};
  }
  // Renders from memory and writes no file, so it also serves as the expected content for a page
  // written to disk.
  std::string page() const {
    return bookmark_page(hostlist_, style(), kPrefix);
  }

  Hostlist hostlist_;
};

TEST_F(BookmarkTest, WorkedExample) {
  load("+ALPHA/DOCS/A.HTM\n+ALPHA/INDEX.HTM\nfile:///E|/OLD+BETA/INDEX.HTM\n");
  EXPECT_EQ(page(),
            std::string(kHead) +
                "<A HREF=\"#ALPHA\">ALPHA</A><BR>\n"
                "<A HREF=\"#BETA\">BETA</A><BR>\n" +
                credit() +
                "<H2><HR><A NAME=\"ALPHA\"><IMG SRC=\"cup.gif\"> "
                "ALPHA</A><BR></H2>\n"
                "<A HREF=\"file:///D|/WEB/ALPHA/DOCS/A.HTM\">ALPHA/DOCS/A.HTM"
                "</A><BR>\n"
                "<A HREF=\"file:///D|/WEB/ALPHA/INDEX.HTM\">ALPHA/INDEX.HTM"
                "</A><BR>\n"
                "<H2><HR><A NAME=\"BETA\"><IMG SRC=\"cup.gif\"> "
                "BETA</A><BR></H2>\n"
                "<A HREF=\"file:///E|/OLD/BETA/INDEX.HTM\">BETA/INDEX.HTM"
                "</A><BR>\n" +
                std::string(kTail));
}

TEST_F(BookmarkTest, EmptyHostlistGivesTheFrameOnly) {
  load("");
  EXPECT_EQ(page(), std::string(kHead) + credit() + std::string(kTail));
}

TEST_F(BookmarkTest, HostRunsAreHeadedAtEachRun) {
  // Put out of order by hand: only the previous host is compared.
  load("+A/1.HTM\n+B/1.HTM\n+A/2.HTM\n");
  std::string p = page();
  std::size_t contents = 0, sections = 0;
  // The "#" right after the quote separates contents links from page links, whose targets start
  // with the prefix. Each search resumes one character past the last match, so no match is counted
  // twice.
  for (std::size_t at = 0; (at = p.find("<A HREF=\"#", at)) != p.npos; ++at) {
    ++contents;
  }
  for (std::size_t at = 0; (at = p.find("<A NAME=", at)) != p.npos; ++at) {
    ++sections;
  }
  // Two hosts in the order A, B, A make three runs; merging by host would give 2.
  EXPECT_EQ(contents, 3u);
  EXPECT_EQ(sections, 3u);
}

struct TargetCase {
  const char* entry;
  const char* prefix;
  const char* target;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << "entry [" << c.entry << "] prefix [" << c.prefix << "]";
}

class LinkTargetTest : public testing::TestWithParam<TargetCase> {};

// The targets are unescaped. For "+A/C++.HTM\n" the first "+" is at 0, so the given prefix is
// used; dropping that "+" and the newline leaves "A/C++.HTM" to follow the "/".
constexpr TargetCase kTargetCases[] = {
    {"+ALPHA/DOCS/A.HTM\n", "file:///D|/WEB",
     "file:///D|/WEB/ALPHA/DOCS/A.HTM"},
    {"file:///E|/OLD+BETA/INDEX.HTM\n", "file:///D|/WEB",
     "file:///E|/OLD/BETA/INDEX.HTM"},
    // A "+" in LOGDIR stays where it is.
    {"+A/X.HTM\n", "file:///home/a+b/web", "file:///home/a+b/web/A/X.HTM"},
    // Only the first "+" of the entry counts.
    {"+A/C++.HTM\n", "file:///D|/WEB", "file:///D|/WEB/A/C++.HTM"},
    // A hand-edited last line without a newline keeps its last character.
    {"+A/X.HTM", "file:///D|/WEB", "file:///D|/WEB/A/X.HTM"},
};

TEST_P(LinkTargetTest, JoinsPrefixAndPath) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(link_target(c.entry, c.prefix), c.target);
}

INSTANTIATE_TEST_SUITE_P(Forms, LinkTargetTest,
                         testing::ValuesIn(kTargetCases));

TEST_F(BookmarkTest, EscapesForHtmlAndForUrls) {
  load("+A&<B>\"#%?/WHAT#.HTM\n+H/MY%0FILE.HTM\n+H/Q?.HTM\n");
  std::string p = bookmark_page(hostlist_, style(), "file:///D|/W&#");
  // Contents link and anchor escape the host alike; "?" is plain there.
  constexpr std::string_view kHost = "A&amp;&lt;B&gt;&quot;#%?";
  // Differs from kHost because the visible text gets the HTML escapes only, while the anchor has
  // "#" and "%" URL-escaped first.
  constexpr std::string_view kAnchor = "A&amp;&lt;B&gt;&quot;%23%25?";
  EXPECT_NE(p.find("<A HREF=\"#" + std::string(kAnchor) + "\">" +
                   std::string(kHost) + "</A><BR>\n"),
            p.npos)
      << p;
  EXPECT_NE(
      p.find("<A NAME=\"" + std::string(kAnchor) + "\"><IMG SRC=\"cup.gif\"> " +
             std::string(kHost) + "</A><BR></H2>\n"),
      p.npos)
      << p;
  // In a link target "%", "#" and "?" are URL escapes, the prefix's too.
  EXPECT_NE(p.find("<A HREF=\"file:///D|/W&amp;%23/"
                   "A&amp;&lt;B&gt;&quot;%23%25%3F/WHAT%23.HTM\">"
                   "A&amp;&lt;B&gt;&quot;#%?/WHAT#.HTM</A><BR>\n"),
            p.npos)
      << p;
  // The file name holds "%0F" as three plain characters. Escaping the "%" as "%25" makes a browser
  // decode the link back to that name and not to a control character.
  EXPECT_NE(p.find("<A HREF=\"file:///D|/W&amp;%23/H/MY%250FILE.HTM\">"
                   "H/MY%0FILE.HTM</A><BR>\n"),
            p.npos)
      << p;
  // In a path a bare "?" would start the query and cut the file name short, so here it is escaped,
  // unlike in the anchor.
  EXPECT_NE(p.find("<A HREF=\"file:///D|/W&amp;%23/H/Q%3F.HTM\">H/Q?.HTM"),
            p.npos)
      << p;
}

// "+/NOHOST.HTM" has a "+" but its host is empty, so it is skipped like the blank line and "no
// plus". Skipped lines leave the previous host alone, so both A pages stay under one heading.
TEST_F(BookmarkTest, HandEditedLinesWithoutAHostGetNoLink) {
  load("\n+A/X.HTM\nno plus\n+/NOHOST.HTM\n+A/Y.HTM\n+B/LAST");
  EXPECT_EQ(page(),
            std::string(kHead) +
                "<A HREF=\"#A\">A</A><BR>\n"
                "<A HREF=\"#B\">B</A><BR>\n" +
                credit() +
                "<H2><HR><A NAME=\"A\"><IMG SRC=\"cup.gif\"> A</A><BR></H2>\n"
                "<A HREF=\"file:///D|/WEB/A/X.HTM\">A/X.HTM</A><BR>\n"
                "<A HREF=\"file:///D|/WEB/A/Y.HTM\">A/Y.HTM</A><BR>\n"
                "<H2><HR><A NAME=\"B\"><IMG SRC=\"cup.gif\"> B</A><BR></H2>\n"
                "<A HREF=\"file:///D|/WEB/B/LAST\">B/LAST</A><BR>\n" +
                std::string(kTail));
}

TEST_F(BookmarkTest, WritesListPageAndPictures) {
  load("+B/Y.HTM\r\n\nno plus\n+C/LAST");
  // The search runs from the end: "+A" sorts before "+C" and "no plus" but after "\n", so it stops
  // there. The entry lands third, behind "+B", because the loaded order is not sorted.
  hostlist_.add_hostlist_entry("+A/X.HTM\n");
  write_file("list.new", "someone else's");
  ASSERT_TRUE(write_bookmark(hostlist_, style(), kPrefix).ok());
  // A line without "+" is key as a whole: "\n" sorts before "+A".
  EXPECT_EQ(read_file("list"),
            testing_support::on_disk("+B/Y.HTM\n\n+A/X.HTM\nno plus\n+C/LAST"));
  EXPECT_EQ(read_file("bookmark.htm"), testing_support::on_disk(page()));
  for (const BookmarkImage& image : bookmark_images) {
    std::string data = read_file(image.name);
    EXPECT_EQ(data, std::string(image.bytes.begin(), image.bytes.end()));
    EXPECT_EQ(data.substr(0, 6), "GIF89a");
    EXPECT_LT(data.size(), 1000u);
  }
  // The exact listing also proves that no temporary file is left over and that "list.new" was not
  // taken as a working name.
  EXPECT_EQ(listing(), "bookmark.htm cup.gif list list.new pot.gif");
  EXPECT_EQ(read_file("list.new"), "someone else's");
}

TEST_F(BookmarkTest, PicturesAlreadyThereAreKept) {
  load("");
  write_file("cup.gif", "my own cup");
  ASSERT_TRUE(write_bookmark(hostlist_, style(), kPrefix).ok());
  EXPECT_EQ(read_file("cup.gif"), "my own cup");
  EXPECT_EQ(read_file("pot.gif").substr(0, 6), "GIF89a");
}

// The pictures follow the page: their folder is bm_dir up to its last "/", whatever folder the
// list is in. The folder must exist beforehand.
TEST_F(BookmarkTest, PageInAFolderOfItsOwn) {
  load("+A/X.HTM\n");
  make_folder("pages");
  BookmarkStyle s = style();
  s.bm_dir = path("pages/bm.htm");
  ASSERT_TRUE(write_bookmark(hostlist_, s, kPrefix).ok());
  EXPECT_EQ(read_file("pages/cup.gif").substr(0, 6), "GIF89a");
  EXPECT_EQ(read_file("pages/pot.gif").substr(0, 6), "GIF89a");
  EXPECT_EQ(read_file("cup.gif"), "<missing>");
}

// Every failure leaves the old hostlist file exactly as it was (its CR LF
// would turn into LF on a rewrite) and no new file behind.
TEST_F(BookmarkTest, FailuresKeepTheOldHostlist) {
  constexpr std::string_view kOld = "+A/X.HTM\r\n+B/Y.HTM\r\n";
  write_file("file", "x");
  struct Row {
    const char* what;
    std::string bm_dir;
    std::string bm_list;
  };
  // The first two rows fail at the page, after the list's replacement has been opened, so they
  // test that it is abandoned. The third fails in begin_rewrite, before any page is begun.
  const Row rows[] = {
      {"page in a missing folder", path("missing/bm.htm"), path("list")},
      {"page where a folder is", path("folder"), path("list")},
      {"list beside a file used as folder", path("bm.htm"), path("file/list")},
  };
  make_folder("folder");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    load(kOld);
    // Makes the list in memory differ from the file, so a rewrite that wrongly went through would
    // show in the comparison below.
    hostlist_.add_hostlist_entry("+C/Z.HTM\n");
    BookmarkStyle s = style();
    s.bm_dir = row.bm_dir;
    s.bm_list = row.bm_list;
    EXPECT_EQ(
        testing_support::status_name(write_bookmark(hostlist_, s, kPrefix)),
        "fatal 5");
    EXPECT_EQ(read_file("list"), kOld);
    EXPECT_EQ(listing(), "file folder list");
  }
}

// A name already taken, by a file or by a link that leads nowhere, keeps
// the picture from being written: nothing is made through the link.
TEST_F(BookmarkTest, PicturesAreNeverWrittenThroughALink) {
  load("+A/X.HTM\n");
  // The link's folder has to exist; otherwise writing through the link would fail anyway and the
  // test would prove nothing.
  make_folder("elsewhere");
  std::error_code error;
  std::filesystem::create_symlink(path("elsewhere/cup.gif"), path("cup.gif"),
                                  error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(write_bookmark(hostlist_, style(), kPrefix).ok());
  EXPECT_EQ(read_file("elsewhere/cup.gif"), "<missing>");
  EXPECT_EQ(read_file("pot.gif").substr(0, 6), "GIF89a");
}

}  // namespace
}  // namespace veska::bookmark
