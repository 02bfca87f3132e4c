// The veska.ini format and the settings it fills.
#include "run/config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "run/settings.h"

namespace veska::run {
namespace {

// When is_key_line is false, key and value are expected empty: split_config_line then returns a
// ConfigLine with nothing filled in.
struct LineCase {
  std::string_view line;
  bool is_key_line;
  std::string_view key;
  std::string_view value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LineCase. Printing through PrintToString escapes the newlines and tabs that tell the cases
// apart.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.line));
}

// In "BOOKM 1 comment here\n" the first space is at 5, the value starts at 6 and the next space at
// 7 ends it, which gives "1". In "BOOKM \n" the value would start at 6, but the newline there ends
// it at once, so it is empty while the key is still "BOOKM".
constexpr LineCase kLineCases[] = {
    {"BOOKM 1\n", true, "BOOKM", "1"},
    {"BOOKM 1 comment here\n", true, "BOOKM", "1"},
    {"BOOKM    1\n", true, "BOOKM", "1"},
    {"BOOKM \n", true, "BOOKM", ""},
    {"BOOKM\n", true, "BOOKM\n", ""},        // the newline belongs to the key
    {"BOOKM\t1\n", true, "BOOKM\t1\n", ""},  // only a space ends a key
    {"BOOKM 1", true, "BOOKM", "1"},         // a last line without newline
    {"bookm 1\n", true, "bookm", "1"},       // a key line, but no known key
    {"CACHEDIR C:\\A\tB\n", true, "CACHEDIR", "C:\\A\tB"},
    {" BOOKM 1\n", false, "", ""},
    {"\tBOOKM 1\n", false, "", ""},
    {"1BOOKM 1\n", false, "", ""},
    {"; comment\n", false, "", ""},
    {"\n", false, "", ""},
    {"\xC4KEY 1\n", false, "", ""},  // a byte above 0x7F is no letter
};

class SplitConfigLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(SplitConfigLineTest, SplitsKeyAndValue) {
  // The key and value are views into the case's line. That line is a string literal, so they stay
  // valid for the checks below.
  ConfigLine got = split_config_line(GetParam().line);
  EXPECT_EQ(got.is_key_line, GetParam().is_key_line);
  EXPECT_EQ(got.key, GetParam().key);
  EXPECT_EQ(got.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitConfigLineTest,
                         testing::ValuesIn(kLineCases));

struct NumberCase {
  std::string_view text;
  int value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.text));
}

// Expected values are the low 16 bits read as signed: 32768 becomes 32768 - 65536 = -32768, and
// -32769 becomes -32769 + 65536 = 32767. Reading stops at the first character that does not fit,
// so "1x" gives 1, and a second sign, as in "+-1", leaves no digits and gives 0.
constexpr NumberCase kNumberCases[] = {
    {"1", 1},          {"1x", 1},    {"x", 0},     {"", 0},
    {"+2", 2},         {"-2", -2},   {"\t 7", 7},  {"32767", 32767},
    {"32768", -32768}, {"65536", 0}, {"65537", 1}, {"-32769", 32767},
    {"+-1", 0},        {"0010", 10},
};

class ParseNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, KeepsLow16Bits) {
  EXPECT_EQ(parse_number(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseNumberTest,
                         testing::ValuesIn(kNumberCases));

TEST(ParseNumberTest, HugeValueWrapsLikeSixteenBits) {
  // 99999999999999999999 mod 65536, as a signed 16-bit value.
  std::uint64_t low = 0;
  for (char c : std::string("99999999999999999999")) {
    // Masking at each digit gives the same remainder as masking once at the end, and keeps low far
    // from overflow. The number is 10^20 - 1, and 65536 divides 10^20, so low ends at 65535, which
    // is -1 as a signed 16-bit value.
    low = (low * 10 + static_cast<unsigned>(c - '0')) & 0xFFFF;
  }
  EXPECT_EQ(parse_number("99999999999999999999"),
            static_cast<std::int16_t>(low));
}

// For texts whose keys are all known. An unknown key fails the calling test but does not end it:
// the settings applied up to that line are still returned.
Settings apply(std::string_view text) {
  Settings s;
  platform::TextReader in(text);
  BadKey bad;
  EXPECT_TRUE(apply_config(in, s, bad)) << bad.key;
  return s;
}

// These lines end in CR LF, while split_config_line ends a value only at a space or newline, so
// the expected paths also show that no carriage return is left in a setting.
TEST(ApplyConfigTest, FolderAndFilePathsTreatTrailingSlashDifferently) {
  Settings s = apply(
      "CACHEDIR D:\\NETSCAPE\\CACHE\\\r\nLOGDIR D:\\\r\n"
      "BMDIR D:\\BOOK\\\r\nBMLIST D:\\BOOK\\\r\nLOGDIR x//\r\n");
  EXPECT_EQ(s.cachedir, "D:/NETSCAPE/CACHE");
  EXPECT_EQ(s.logdir, "x/");  // the last line wins; one "/" goes
  EXPECT_EQ(s.bmdir, "D:/BOOK/");
  EXPECT_EQ(s.bmlist, "D:/BOOK/");
}

TEST(ApplyConfigTest, DefaultsAndLastKeyWins) {
  Settings s = apply("BOOKM 1\nBOOKM 2\nBGCOL \nTEXTCOL red\n");
  EXPECT_EQ(s.bookm, 2);
  // A key without a value still counts as set: the empty text replaces the default "#553322".
  EXPECT_EQ(s.bgcol, "");
  EXPECT_EQ(s.textcol, "red");
  EXPECT_EQ(s.alinkcol, "#ff2222");
  EXPECT_EQ(s.linkchg, 1);
  EXPECT_EQ(s.seppos, 3);
  EXPECT_EQ(s.dirlink, 1);
  EXPECT_EQ(s.lstmode, 1);
  EXPECT_EQ(s.prtflug, 0);
  EXPECT_EQ(s.relocate, 0);
  EXPECT_EQ(s.report, "");
}

// The defaults as README, the man page and --help document them: a run
// whose veska.ini sets no key must use exactly these.
TEST(ConfigKeysTest, DocumentedDefaultsAreWhatARunUses) {
  struct Row {
    const char* key;
    const char* documented;
  };
  constexpr Row kRows[] = {
      {"CACHEDIR", "(empty)"}, {"LOGDIR", "(empty)"},
      {"LINKCHG", "1"},        {"PRTFLUG", "0"},
      {"SEPPOS", "3"},         {"DIRLINK", "1"},
      {"BOOKM", "0"},          {"BMDIR", "(empty)"},
      {"BMLIST", "(empty)"},   {"BGCOL", "#553322"},
      {"TEXTCOL", "#EEB033"},  {"LINKCOL", "#E0D0B0"},
      {"VLINKCOL", "#AA8866"}, {"ALINKCOL", "#ff2222"},
      {"LSTMODE", "1"},        {"RELOCATE", "0"},
      {"REPORT", "(empty)"},   {"CACHEINDEX", "(empty)"},
      {"RESOLVE", "0"},        {"JOBS", "0"},
      {"WARC", "(empty)"},     {"WACZ", "(empty)"},
  };
  // A key added to config_keys without a row here fails at this point, before the rows are
  // compared.
  ASSERT_EQ(std::size(kRows), config_keys.size());
  const Settings unset = apply("; no key at all\n");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.key);
    const ConfigKey* key = find_config_key(row.key);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(default_text(*key), row.documented);
    // A key has either a number or a text member pointer; number is null for the text keys, so it
    // decides which field is read.
    const std::string used = key->number != nullptr
                                 ? std::to_string(unset.*key->number)
                                 : unset.*key->text;
    EXPECT_EQ(used.empty() ? "(empty)" : used, row.documented);
  }
}

TEST(ApplyConfigTest, OverlongLineIsReadAsTwoPieces) {
  // 254 characters make the first piece; the rest is a key line of its own.
  std::string text = "; " + std::string(252, 'c') + "SEPPOS 5\n";
  // The filler length matters: one c more would make the second piece start with "cSEPPOS", and
  // one fewer would leave "EPPOS", both unknown keys.
  EXPECT_EQ(apply(text).seppos, 5);
}

TEST(ApplyConfigTest, StopsAtUnknownKeyWithEarlierLinesApplied) {
  Settings s;
  platform::TextReader in("BOOKM 1\nBOOKM\nSEPPOS 7\n");
  BadKey bad;
  EXPECT_FALSE(apply_config(in, s, bad));
  EXPECT_EQ(bad.key, "BOOKM\n");
  EXPECT_EQ(s.bookm, 1);
  // Still the default, as the line after the unknown key is not applied.
  EXPECT_EQ(s.seppos, 3);
}

TEST(ApplyConfigTest, ByteOrderMarkOnlyAtTheStartIsSkipped) {
  // The \xBF escape ends only because S is no hex digit. A key starting with A to F, such as
  // BOOKM, would be drawn into the escape and needs a split literal.
  EXPECT_EQ(apply("\xEF\xBB\xBFSEPPOS 5\r\n").seppos, 5);
  // One mark, not two; a mark later in the file starts a comment line.
  EXPECT_EQ(apply("\xEF\xBB\xBF\xEF\xBB\xBFSEPPOS 5\n").seppos, 3);
  EXPECT_EQ(apply("SEPPOS 4\n\xEF\xBB\xBFSEPPOS 5\n").seppos, 4);
  EXPECT_EQ(apply("\xEF\xBBSEPPOS 5\n").seppos, 3);  // a mark cut short
}

TEST(ApplyConfigTest, UnknownKeyComesWithTheValueOfItsLine) {
  Settings s;
  platform::TextReader in("CACHEDIR= /x y\n");
  BadKey bad;
  EXPECT_FALSE(apply_config(in, s, bad));
  // Only a space ends a key, so the "=" stays part of it and makes it unknown.
  EXPECT_EQ(bad.key, "CACHEDIR=");
  EXPECT_EQ(bad.value, "/x");
}

TEST(ApplyConfigTest, CtrlZEndsTheFile) {
  EXPECT_EQ(apply("SEPPOS 4\n\x1ASEPPOS 6\n").seppos, 4);
}

// Which LOGDIR is absolute is the system's question: platform::absolute_path
// and its tests (fs_posix_test.cc, fs_win_test.cc) answer it.
TEST(FileUrlPrefixTest, ColonsBecomeBars) {
  EXPECT_EQ(make_file_url_prefix("log/a:b", "/cwd"), "file:////cwd/log/a|b");
  EXPECT_EQ(make_file_url_prefix("/data/www", "/cwd"), "file:////data/www");
  // An empty folder stays empty and is not replaced by the current one.
  EXPECT_EQ(make_file_url_prefix("", "/cwd"), "file:///");
  EXPECT_EQ(make_file_url_prefix("out/www", "/home/me"),
            "file:////home/me/out/www");
  EXPECT_EQ(make_file_url_prefix("out", "/"), "file:////out");
}

TEST(SlashPathTest, ReplacesEveryBackslash) {
  std::string path = "\\a\\\\b\\";
  slash_path(path);
  EXPECT_EQ(path, "/a//b/");
}

// 7 is no key's default, so a field holding it must have been written by store_setting. Two keys
// sharing one field would fail here.
TEST(ConfigKeysTest, EveryKeySetsItsOwnFieldAndNoOther) {
  for (const ConfigKey& key : config_keys) {
    Settings s;
    store_setting(s, key, "7");
    for (const ConfigKey& other : config_keys) {
      const bool set =
          other.number != nullptr ? s.*other.number == 7 : s.*other.text == "7";
      // Keys are told apart by address, so both loops must go by reference; copies would never
      // compare equal.
      EXPECT_EQ(set, &other == &key) << key.name << " / " << other.name;
    }
  }
}

TEST(ConfigKeysTest, EveryKeyIsFoundExactlyAndOnlyInUpperCase) {
  for (const ConfigKey& key : config_keys) {
    EXPECT_EQ(find_config_key(key.name), &key);
  }
  EXPECT_EQ(find_config_key("cachedir"), nullptr);
  EXPECT_EQ(find_config_key("CACHEDIRX"), nullptr);
}

}  // namespace
}  // namespace veska::run
