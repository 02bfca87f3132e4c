// Tests of the hostlist store: entries, loading, key order, the threshold.
#include "bookmark/hostlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/temp_dir.h"

namespace veska::bookmark {
namespace {

// A fresh folder for each test, with small file helpers.
class HostlistFileTest : public testing_support::TempDirTest {
 protected:
  // Loads `data` as the hostlist file and expects it to load.
  void load(Hostlist& hostlist, std::string_view data) const {
    write_file("list", data);
    Status status = hostlist.load_hostlist(path("list"));
    // ASSERT_TRUE returns from this helper only, so after a failed load the calling test still
    // runs on and its later checks fail as well.
    ASSERT_TRUE(status.ok()) << testing_support::status_name(status);
  }
};

// Copies the entries in store order into strings of their own, so a test can compare the whole
// list with one EXPECT_EQ.
std::vector<std::string> entries(const Hostlist& hostlist) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < hostlist.count(); ++i) {
    all.emplace_back(hostlist.entry(i));
  }
  return all;
}

// "http:|HOST|DOCS|INTRO.HTM" becomes slots 0 to 3.
naming::MappedUrl mapped(std::string_view slots) {
  naming::MappedUrl url;
  if (slots == "<none>") return url;
  for (std::size_t start = 0;;) {
    std::size_t bar = slots.find('|', start);
    // The index is raised before it is used, so last_component always names the slot just filled.
    // "|INDEX.HTM" gives an empty slot 0 and INDEX.HTM in slot 1. The table is not checked for
    // room, so a case must not hold more parts than it has slots.
    url.component_table[static_cast<std::size_t>(++url.last_component)] =
        slots.substr(start, bar - start);
    // At the last part `bar` is npos; substr cuts the huge count down to the rest of the string,
    // so the slot is stored before the loop ends.
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return url;
}

// One row: the slots in the form mapped() takes, the mode, the prefix, and the wanted entry, where
// "" means that no entry is made.
struct EntryCase {
  const char* slots;
  int lst_mode;
  const char* prefix;
  const char* entry;
};

// Found by GoogleTest through the namespace of EntryCase; without it a failing row would be
// printed as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.slots << " LSTMODE " << c.lst_mode << " prefix " << c.prefix;
}

class MakeEntryTest : public testing::TestWithParam<EntryCase> {};

// 238 characters: with 7 more and "+A/B.HTM\n" the entry is 254 long.
#define LONG_PREFIX                                                         \
  "file:///"                                                                \
  "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD" \
  "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD" \
  "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD" \
  "DDDDDDDDDDDDDDDDD"

constexpr EntryCase kEntryCases[] = {
    {"http:|HOST|DOCS|INTRO.HTM", 1, "file:///D|/WEB",
     "+HOST/DOCS/INTRO.HTM\n"},
    {"http:|HOST|DOCS|INTRO.HTM", 0, "file:///D|/WEB",
     "file:///D|/WEB+HOST/DOCS/INTRO.HTM\n"},
    // Off only when exactly 0.
    {"http:|HOST|DOCS|INTRO.HTM", 2, "file:///D|/WEB",
     "+HOST/DOCS/INTRO.HTM\n"},
    {"http:|HOST|DOCS|INTRO.HTM", -1, "file:///D|/WEB",
     "+HOST/DOCS/INTRO.HTM\n"},
    // A "+" in LOGDIR would put the key inside the prefix.
    {"http:|HOST|INDEX.HTM", 0, "file:///D|/A+B", "+HOST/INDEX.HTM\n"},
    // 254 characters read back as one line, 255 would not.
    {"http:|A|B.HTM", 0, LONG_PREFIX "DDDDDDD",
     LONG_PREFIX "DDDDDDD+A/B.HTM\n"},
    {"http:|A|B.HTM", 0, LONG_PREFIX "DDDDDDDD", "+A/B.HTM\n"},
    {"|INDEX.HTM", 1, "file:///D|/WEB", "+INDEX.HTM\n"},
    // No host slot: no entry.
    {"FOO.HTM", 1, "file:///D|/WEB", ""},
    {"<none>", 0, "file:///D|/WEB", ""},
};

TEST_P(MakeEntryTest, BuildsTheEntry) {
  const EntryCase& c = GetParam();
  EXPECT_EQ(make_hostlist_entry(mapped(c.slots), c.lst_mode, c.prefix),
            c.entry);
}

INSTANTIATE_TEST_SUITE_P(Forms, MakeEntryTest, testing::ValuesIn(kEntryCases));

// With 12 characters in each slot the entry holds 19 slots (228), 18 slashes, the plus and the
// newline: 228 + 18 + 2 = 248. Slot 0 is filled too but adds nothing. A larger kSlots changes this
// sum and may push the entry over kMaxEntryLength.
TEST(MakeEntry, DeepestPathFitsOneLine) {
  naming::MappedUrl url;
  url.last_component = naming::kSlots - 1;
  for (std::string& slot : url.component_table) slot = "ABCDEFGH.HTM";
  std::string entry = make_hostlist_entry(url, 1, "file:///D|/WEB");
  EXPECT_EQ(entry.size(), 248u);
  EXPECT_LE(entry.size(), kMaxEntryLength);
}

// The key runs from the first plus to the end, and the host from that plus to the next slash or
// the newline. A later plus belongs to the host, as "+A+B/X.HTM" shows. Without a plus the whole
// line is the key and the host is empty.
TEST(EntryParts, KeyAndHost) {
  EXPECT_EQ(entry_key("file:///D|/W+HOST/X.HTM\n"), "+HOST/X.HTM\n");
  EXPECT_EQ(entry_key("no plus\n"), "no plus\n");
  EXPECT_EQ(entry_host("+HOST/X.HTM\n"), "HOST");
  EXPECT_EQ(entry_host("file:///D|/W+HOST/X.HTM\n"), "HOST");
  EXPECT_EQ(entry_host("+INDEX.HTM\n"), "INDEX.HTM");
  EXPECT_EQ(entry_host("+A+B/X.HTM\n"), "A+B");
  EXPECT_EQ(entry_host("+/X.HTM\n"), "");
  EXPECT_EQ(entry_host("no plus\n"), "");
  EXPECT_EQ(entry_host("\n"), "");
}

// '-' (0x2D) and '.' (0x2E) come before '/' (0x2F), so NEWS-2 and NEWS.X sort ahead of NEWS. Bytes
// compared as signed char would put 0xC9 before 'Z'. Equal keys are not less than each other,
// which a strict order needs.
TEST(EntryParts, KeyOrderIsUnsignedBytesPrefixFirst) {
  EXPECT_TRUE(key_less("+NEWS-2/A.HTM\n", "+NEWS/A.HTM\n"));
  EXPECT_FALSE(key_less("+NEWS/A.HTM\n", "+NEWS-2/A.HTM\n"));
  EXPECT_TRUE(key_less("+NEWS.X/A.HTM\n", "+NEWS/A.HTM\n"));
  EXPECT_TRUE(key_less("+ZULU/A.HTM\n", "+\xC9TE/A.HTM\n"));  // 0xC9 > 'Z'
  EXPECT_TRUE(key_less("+A/B", "+A/B.HTM\n"));
  EXPECT_FALSE(key_less("+A/B.HTM\n", "+A/B"));
  EXPECT_FALSE(key_less("+A/B.HTM\n", "+A/B.HTM\n"));
  EXPECT_TRUE(key_less("", "+"));
}

// A run that fails before the rewrite leaves no hostlist it did not find.
TEST_F(HostlistFileTest, MissingFileIsMadeOnlyByTheRewrite) {
  Hostlist hostlist;
  ASSERT_TRUE(hostlist.load_hostlist(path("list")).ok());
  EXPECT_EQ(hostlist.count(), 0u);
  // A missing file loads as an empty list, and the load leaves nothing behind in the folder.
  EXPECT_EQ(listing(), "");
  ASSERT_TRUE(hostlist.begin_rewrite(path("list")));
  ASSERT_TRUE(hostlist.finish_rewrite().ok());
  EXPECT_EQ(listing(), "list");
  // Rewriting a list without entries still makes the file, with no bytes in it.
  EXPECT_EQ(read_file("list"), "");
}

TEST_F(HostlistFileTest, EmptyFileGivesNoEntry) {
  Hostlist hostlist;
  load(hostlist, "");
  EXPECT_EQ(hostlist.count(), 0u);
  EXPECT_EQ(hostlist.bytes_in_use(), 0u);
}

TEST_F(HostlistFileTest, FailuresToLoad) {
  write_file("file", "x");
  make_folder("folder");
  // Each row gives a path and the status wanted from loading it: 3 when the file can be neither
  // opened nor made, 4 when it opens but the read fails.
  struct Row {
    std::string bm_list;
    const char* status;
  };
  const Row rows[] = {
      {"", "fatal 3"},
      {path("missing/list"), "fatal 3"},  // cannot be created either
      {path("file/list"), "fatal 3"},     // a file where a folder must be
      {path("folder"), "fatal 4"},        // opens, but cannot be read
  };
  for (const Row& row : rows) {
    Hostlist hostlist;
    EXPECT_EQ(testing_support::status_name(hostlist.load_hostlist(row.bm_list)),
              row.status)
        << "[" << row.bm_list << "]";
    // Release has to work after a failed load too, whatever step the load reached.
    hostlist.release_hostlist();
  }
  // The path that used "file" as a folder must not have changed it.
  EXPECT_EQ(read_file("file"), "x");
}

TEST_F(HostlistFileTest, LinesAreKeptAsReadInFileOrder) {
  Hostlist hostlist;
  std::string long_line = "+LONG/" + std::string(300, 'x') + "\n";
  load(hostlist,
       "+B/X.HTM\r\n"
       "+A/Y.HTM\n"
       "+A/Y.HTM\n"  // a duplicate in the file stays
       "\n"
       "no plus\n" +
           long_line + "+C/LAST\x1A+D/AFTER.HTM\n");
  // The carriage return before a newline is dropped, while the duplicate, the blank line and the
  // line without a plus each stay an entry. The 307-character line is not split. Byte 0x1A ends
  // the file, so nothing of +D is read, and +C/LAST stays without a newline.
  std::vector<std::string> want = {"+B/X.HTM\n", "+A/Y.HTM\n", "+A/Y.HTM\n",
                                   "\n",         "no plus\n",  long_line,
                                   "+C/LAST"};
  EXPECT_EQ(entries(hostlist), want);
  // Each entry counts one byte more than its characters; the threshold tests below rest on the
  // same sum.
  std::size_t in_use = 0;
  for (const std::string& e : want) in_use += e.size() + 1;
  EXPECT_EQ(hostlist.bytes_in_use(), in_use);
}

TEST_F(HostlistFileTest, FileLargerThanTheBlockIsKeptWhole) {
  std::string data;
  // Each line is 55 characters, so 3000 of them take 3000 * 56 = 168000 bytes in use, far over the
  // threshold. Loading is not held to that limit; only additions are.
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "+HOST%04d/%040d.HTM\n", i, i);
    data += line;
  }
  Hostlist hostlist;
  load(hostlist, data);
  ASSERT_EQ(hostlist.count(), 3000u);
  EXPECT_GT(hostlist.bytes_in_use(), kHostlistBlock);
  std::string joined;
  for (const std::string& e : entries(hostlist)) joined += e;
  EXPECT_EQ(joined, data);

  // Over the threshold every addition is refused, a listed page too.
  hostlist.add_hostlist_entry("+AAA/NEW.HTM\n");
  EXPECT_TRUE(hostlist.hostlist_overflow());
  hostlist.add_hostlist_entry("+HOST0000/" + std::string(36, '0') + "0.HTM\n");
  EXPECT_EQ(hostlist.count(), 3000u);
}

// `lines` lines of 99 characters and the newline: 100 bytes in use each.
std::string filler(int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    char line[128];
    // "+FILL/" is 6 characters, the number 92 and the newline 1; with the extra byte counted for
    // each entry that makes 100.
    std::snprintf(line, sizeof line, "+FILL/%092d\n", i);
    data += line;
  }
  return data;
}

TEST_F(HostlistFileTest, ThresholdIsMoreThan65000BytesInUse) {
  {
    Hostlist hostlist;
    load(hostlist, filler(650));
    ASSERT_EQ(hostlist.bytes_in_use(), 65000u);
    // Exactly 65000 is not yet over. The check looks at the bytes in use before the addition, so
    // this entry of 11 + 1 bytes goes in and takes the total to 65012.
    hostlist.add_hostlist_entry("+NEW/A.HTM\n");
    EXPECT_EQ(hostlist.count(), 651u);
    EXPECT_FALSE(hostlist.hostlist_overflow());
    // Now past it: the next one is refused.
    hostlist.add_hostlist_entry("+NEW/B.HTM\n");
    EXPECT_EQ(hostlist.count(), 651u);
    EXPECT_TRUE(hostlist.hostlist_overflow());
  }
  {
    Hostlist hostlist;
    // 649 lines give 64900 bytes, and the last one, with 93 digits instead of 92, adds 101. The
    // sum of 65001 is the smallest that refuses an addition.
    load(hostlist, filler(649) + "+FILL/" + std::string(93, '9') + "\n");
    ASSERT_EQ(hostlist.bytes_in_use(), 65001u);
    hostlist.add_hostlist_entry("+NEW/A.HTM\n");
    EXPECT_EQ(hostlist.count(), 650u);
    EXPECT_TRUE(hostlist.hostlist_overflow());
  }
}

// Entries are matched by key, from the plus on, so a differing prefix does not make a second page.
// The form already stored stays, whichever it is.
TEST_F(HostlistFileTest, PlainAndPrefixFormOfOneKeyAreOnePage) {
  Hostlist hostlist;
  load(hostlist, "+A/X.HTM\nfile:///E|/OLD+B/Y.HTM\n");
  hostlist.add_hostlist_entry("file:///D|/WEB+A/X.HTM\n");
  hostlist.add_hostlist_entry("+B/Y.HTM\n");
  hostlist.add_hostlist_entry("+A/X.HTM\n");
  EXPECT_EQ(entries(hostlist), (std::vector<std::string>{
                                   "+A/X.HTM\n", "file:///E|/OLD+B/Y.HTM\n"}));
  // Shows that the additions were dropped as duplicates and not refused by the threshold, which
  // would leave the same list.
  EXPECT_FALSE(hostlist.hostlist_overflow());
}

TEST_F(HostlistFileTest, AddsInUnsignedKeyOrder) {
  Hostlist hostlist;
  load(hostlist, "");
  // The prefix form sorts by its key, not by the "file:" in front.
  for (const char* e :
       {"file:///D|/W+BETA/A.HTM\n", "+NEWS/B.HTM\n", "+\xC9TE/A.HTM\n",
        "+NEWS-2/A.HTM\n", "file:///D|/W+ZULU/A.HTM\n", "+NEWS/A.HTM\n",
        "+NEWS/A\n", "+NEWS-2/A.HTM\n", "+CHI/A.HTM\n"}) {
    hostlist.add_hostlist_entry(e);
  }
  // Nine additions leave eight entries, as +NEWS-2/A.HTM comes twice. +NEWS/A stands before
  // +NEWS/A.HTM because its newline (0x0A) is less than '.' (0x2E).
  EXPECT_EQ(entries(hostlist),
            (std::vector<std::string>{
                "file:///D|/W+BETA/A.HTM\n", "+CHI/A.HTM\n", "+NEWS-2/A.HTM\n",
                "+NEWS/A\n", "+NEWS/A.HTM\n", "+NEWS/B.HTM\n",
                "file:///D|/W+ZULU/A.HTM\n", "+\xC9TE/A.HTM\n"}));
}

// The place is sought from the end, behind the last entry whose key is not greater. A search from
// the front would put +C between +B and +D. The loaded entries are not sorted first.
TEST_F(HostlistFileTest, UnsortedFileKeepsItsOrderAndPlacesFromTheEnd) {
  Hostlist hostlist;
  load(hostlist, "+B\n+D\n+A\n");
  hostlist.add_hostlist_entry("+C\n");  // after +A, the last not greater
  hostlist.add_hostlist_entry("+0\n");  // every key greater: slot 0
  EXPECT_EQ(entries(hostlist),
            (std::vector<std::string>{"+0\n", "+B\n", "+D\n", "+A\n", "+C\n"}));
}

// Every new key sorts before +M, so that entry goes from slot 0 to slot 500 while its characters
// stay at the same address. A view taken from entry() thus outlives later additions.
TEST_F(HostlistFileTest, StoredEntriesNeverMove) {
  Hostlist hostlist;
  load(hostlist, "+M/A.HTM\n");
  const char* first = hostlist.entry(0).data();
  for (int i = 0; i < 500; ++i) {
    char e[32];
    std::snprintf(e, sizeof e, "+A/%03d.HTM\n", i);
    hostlist.add_hostlist_entry(e);
  }
  ASSERT_EQ(hostlist.count(), 501u);
  // On two char pointers EXPECT_EQ compares the addresses, which is what is wanted here; the next
  // line compares the text.
  EXPECT_EQ(hostlist.entry(500).data(), first);
  EXPECT_EQ(hostlist.entry(500), "+M/A.HTM\n");
}

// make_hostlist_entry returns "" for a URL without a host slot, so its result can be added without
// a check.
TEST_F(HostlistFileTest, EmptyEntryIsIgnored) {
  Hostlist hostlist;
  load(hostlist, "");
  hostlist.add_hostlist_entry("");
  EXPECT_EQ(hostlist.count(), 0u);
}

// Release may come before a load and more than once. It empties the store in memory and leaves the
// file alone.
TEST_F(HostlistFileTest, ReleaseBeforeAndAfterLoad) {
  Hostlist hostlist;
  hostlist.release_hostlist();  // nothing taken yet
  load(hostlist, "+A/X.HTM\n");
  hostlist.release_hostlist();
  EXPECT_EQ(hostlist.count(), 0u);
  EXPECT_EQ(hostlist.bytes_in_use(), 0u);
  hostlist.release_hostlist();
  EXPECT_EQ(read_file("list"), "+A/X.HTM\n");
}

// Until finish_rewrite the old file keeps its bytes, even the carriage return that loading
// dropped. Release gives the rewrite up and leaves no second file in the folder.
TEST_F(HostlistFileTest, ReleaseDuringTheRewriteKeepsTheOldFile) {
  Hostlist hostlist;
  load(hostlist, "+A/X.HTM\r\n");
  hostlist.add_hostlist_entry("+B/Y.HTM\n");
  ASSERT_TRUE(hostlist.begin_rewrite(path("list")));
  hostlist.release_hostlist();
  EXPECT_EQ(read_file("list"), "+A/X.HTM\r\n");
  EXPECT_EQ(listing(), "list");
}

TEST_F(HostlistFileTest, RewriteReplacesTheFileAndReadsBackTheSame) {
  // A file with a likely name for a temporary copy is already there; the rewrite must neither use
  // nor remove it.
  write_file("list.new", "not mine");
  Hostlist hostlist;
  load(hostlist, "+A/X.HTM\r\n+C/LAST");
  hostlist.add_hostlist_entry("+D/Y.HTM\n");
  ASSERT_TRUE(hostlist.begin_rewrite(path("list")));
  ASSERT_TRUE(hostlist.finish_rewrite().ok());
  // A newline only where an entry follows one that lacks it.
  EXPECT_EQ(read_file("list"),
            testing_support::on_disk("+A/X.HTM\n+C/LAST\n+D/Y.HTM\n"));
  EXPECT_EQ(read_file("list.new"), "not mine");
  EXPECT_EQ(listing(), "list list.new");

  // +C/LAST now reads back with a newline, since the rewrite had to part it from the entry after
  // it.
  Hostlist again;
  ASSERT_TRUE(again.load_hostlist(path("list")).ok());
  EXPECT_EQ(entries(again), (std::vector<std::string>{"+A/X.HTM\n", "+C/LAST\n",
                                                      "+D/Y.HTM\n"}));
}

}  // namespace
}  // namespace veska::bookmark
