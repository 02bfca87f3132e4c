// Tests of dos_name and safe_char: the example tables, the byte classes and
// an exhaustive small-alphabet check of what every result must satisfy.
#include "naming/dos_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>

namespace veska::naming {
namespace {

std::string converted(std::string_view component, int sep_pos) {
  std::string s(component);
  dos_name(s, sep_pos);
  return s;
}

struct NameCase {
  std::string_view component;
  std::string_view expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.component)) << " -> "
      << testing::PrintToString(std::string(c.expected));
}

// SEPPOS 3.
constexpr NameCase kExamples[] = {
    {"index.html", "INDEX.HTM"},
    {"photo.jpeg", "PHOTO.JPG"},
    {"movie.mpeg", "MOVIE.MPG"},
    {"page.shtml", "PAGE.SHT"},
    {"report.final", "REPORT.FIN"},
    {"readme", "README"},
    {"ABCDEFGH", "ABCDEFGH"},
    {"ABCDEFGHI", "ABCEFGHI"},
    {"my.long.file.name.gif", "MY__NAME.GIF"},
    {"archive.tar.gz", "ARCE_TAR.GZ"},
    {".profile", "_PROFILE"},
    {"file.", "FILE"},
    {"a b.html", "A^B.HTM"},
    {"what?.htm", "WHAT#.HTM"},
    {"a,b;c=d.html", "A_B_C_D.HTM"},
    {"[notes]<1>.txt", "(NOS)(1).TXT"},
    {"page.a+b", "PAGE.A+B"},
    {"..", ".."},
    {".", "_"},
    {"...", "__"},
};

class DosNameTable : public testing::TestWithParam<NameCase> {};

TEST_P(DosNameTable, Converts) {
  EXPECT_EQ(converted(GetParam().component, 3), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, DosNameTable, testing::ValuesIn(kExamples));

// SEPPOS 3, beyond the example table.
constexpr NameCase kEdgeCases[] = {
    {"", ""},
    {"photo.Jpeg", "PHOTO.JPG"},  // upper-casing comes before the map
    {"x.jpeg2", "X.JPE"},         // only the whole extension is mapped
    {"x.htmls", "X.HTM"},
    {"x.htm", "X.HTM"},
    {"x.mpe", "X.MPE"},
    {"abcdefghij.jpeg", "ABCFGHIJ.JPG"},
    {"\xE9t\xE9.html", "^T^.HTM"},  // two accented letters, two "^"
    {"a.\xE9\xFF"
     "b",
     "A.\xE9\xFF"
     "B"},                       // the extension keeps its bytes
    {"\x80\x7F\xFF", "^\x7F^"},  // 0x7F is no control byte here
    {"a\tb", "A^B"},
    {std::string_view("a\0b", 3), "A^B"},
    {"a.b c", "A.B C"},  // the extension never meets safe_char
    {"a.?*:", "A.?*:"},
    {"my%20file.html", "MY%0FILE.HTM"},  // percent escapes stay
    {"abcdefg", "ABCDEFG"},
    {"abcdefgh.gif", "ABCDEFGH.GIF"},
    {"abcdefghi.gif", "ABCEFGHI.GIF"},
    {"page.asp?id=3", "PAGE.ASP"},
    {"page.asp?x=1.5", "PAGP#X_1.5"},  // the last "." lies in the query
    {"~a!#(-%)", "~A!#(-%)"},
    {"a#b", "A#B"},
    {"a..", "A_"},
    {"..a", "_.A"},  // base ".", extension "A"
    {"...a", "__.A"},
    {".a.", "_A"},
    {"a.b.", "A_B"},
};

INSTANTIATE_TEST_SUITE_P(EdgeCases, DosNameTable,
                         testing::ValuesIn(kEdgeCases));

struct SepPosCase {
  int sep_pos;
  std::string_view expected;
};

void PrintTo(const SepPosCase& c, std::ostream* os) {
  *os << "SEPPOS " << c.sep_pos << " -> " << c.expected;
}

// abcdefghij.txt under each SEPPOS.
constexpr SepPosCase kSepPosCases[] = {
    {0, "CDEFGHIJ.TXT"},
    {1, "ADEFGHIJ.TXT"},
    {3, "ABCFGHIJ.TXT"},
    {5, "ABCDEHIJ.TXT"},
    {7, "ABCDEFGJ.TXT"},
    {8, "ABCDEFGH.TXT"},
    {12, "ABCDEFGH.TXT"},
    // A negative SEPPOS acts as 0, and so do the extremes of 16 bits.
    {-1, "CDEFGHIJ.TXT"},
    {-32768, "CDEFGHIJ.TXT"},
    {9, "ABCDEFGH.TXT"},
    {32767, "ABCDEFGH.TXT"},
};

class DosNameSepPos : public testing::TestWithParam<SepPosCase> {};

TEST_P(DosNameSepPos, KeepsFirstAndLastOfLongBase) {
  EXPECT_EQ(converted("abcdefghij.txt", GetParam().sep_pos),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DosNameSepPos, testing::ValuesIn(kSepPosCases));

TEST(DosName, ShortBasesAndDotDotIgnoreSepPos) {
  for (int sep_pos : {-5, 0, 3, 8, 100}) {
    EXPECT_EQ(converted("abcdefgh", sep_pos), "ABCDEFGH");
    EXPECT_EQ(converted("abc.html", sep_pos), "ABC.HTM");
    EXPECT_EQ(converted("..", sep_pos), "..");
  }
}

TEST(SafeChar, PrintableBytes) {
  // Every byte from 0x20 to 0x7F, in order, and what it becomes.
  constexpr std::string_view kIn =
      " !\"#$%&'()*+,-./0123456789:;<=>?"
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
      "`abcdefghijklmnopqrstuvwxyz{|}~\x7F";
  constexpr std::string_view kOut =
      "^!##$%&'()##_-_#0123456789__(_)#"
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ(#)^_"
      "`abcdefghijklmnopqrstuvwxyz{_}~\x7F";
  ASSERT_EQ(kIn.size(), kOut.size());
  std::string out;
  for (char c : kIn) {
    out += static_cast<char>(safe_char(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(out, kOut);
}

TEST(SafeChar, ControlAndHighBytesBecomeCaret) {
  for (int c = 0; c < 256; ++c) {
    if (c > 0x20 && c < 0x80) continue;
    EXPECT_EQ(safe_char(static_cast<unsigned char>(c)), '^') << "byte " << c;
  }
}

bool is_safe_base_byte(unsigned char c) {
  return safe_char(c) == c && !(c >= 'a' && c <= 'z');
}

// What every result of dos_name must satisfy.
testing::AssertionResult well_formed(const std::string& input, int sep_pos) {
  const std::string out = converted(input, sep_pos);
  auto fault = [&](const char* what) {
    return testing::AssertionFailure()
           << what << ": " << testing::PrintToString(input) << " SEPPOS "
           << sep_pos << " -> " << testing::PrintToString(out);
  };
  if (out.size() > input.size()) return fault("longer");
  if (out.size() > static_cast<std::size_t>(kDosNameMax)) return fault("long");
  if (out.empty() != input.empty()) return fault("empty");
  if (out == "..") return testing::AssertionSuccess();
  const std::size_t base_end = out.find('.');
  if (base_end != std::string::npos &&
      out.find('.', base_end + 1) != std::string::npos) {
    return fault("two dots");
  }
  const std::size_t base_length = std::min(base_end, out.size());
  if (base_length > 8) return fault("base over eight");
  for (std::size_t i = 0; i < base_length; ++i) {
    if (!is_safe_base_byte(static_cast<unsigned char>(out[i]))) {
      return fault("unsafe base byte");
    }
  }
  if (converted(out, sep_pos) != out) return fault("not idempotent");
  return testing::AssertionSuccess();
}

// Every string of up to five bytes from a small alphabet, alone and after a
// seven-byte prefix (so bases reach and pass eight), under several SEPPOS.
// Idempotence holds for every input: a result's base is made of bytes that
// safe_char keeps and holds no ".", so its one "." (if any) is the last and
// stands at position 1 or later; its extension has at most three bytes, so
// no map entry matches; its base has at most eight, so nothing is cut.
TEST(DosName, PropertiesOverSmallAlphabet) {
  constexpr std::string_view kAlphabet = "aA./\\#x\xE9 ";
  constexpr std::size_t kMaxLength = 5;
  std::string s;
  std::array<std::size_t, kMaxLength> digits{};
  // The inputs must reach what the properties are about: bases cut to
  // eight, and extensions kept.
  bool saw_cut = false;
  bool saw_extension = false;
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    digits.fill(0);
    for (;;) {
      s.clear();
      for (std::size_t i = 0; i < length; ++i) s += kAlphabet[digits[i]];
      for (const std::string& input : {s, "abcdefg" + s}) {
        for (int sep_pos : {-1, 0, 3, 8, 9}) {
          ASSERT_TRUE(well_formed(input, sep_pos));
          const std::string out = converted(input, sep_pos);
          const std::size_t dot = out.find('.');
          const std::size_t base = std::min(dot, out.size());
          if (base == 8 && std::min(input.find('.'), input.size()) > 8) {
            saw_cut = true;
          }
          if (dot != std::string::npos && dot + 1 < out.size()) {
            saw_extension = true;
          }
        }
      }
      // Next string of this length, like counting in base |alphabet|.
      std::size_t i = 0;
      while (i < length && ++digits[i] == kAlphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  EXPECT_TRUE(saw_cut);
  EXPECT_TRUE(saw_extension);
}

}  // namespace
}  // namespace veska::naming
