// The document.write literal reader: what a call writes, and which of it
// stands in the script as written.
#include "transfer/script_writes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace veska::transfer {
namespace {

struct WriteCase {
  std::string_view script;
  // Each call's HTML, then each piece as "[script_begin:text]", calls
  // separated by " | ".
  std::string_view writes;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.script; }

std::string describe(std::string_view script) {
  std::string out;
  for (const ScriptWrite& w : find_script_writes(script)) {
    if (!out.empty()) out += " | ";
    out += w.html;
    for (const ScriptPiece& p : w.pieces) {
      out += " [" + std::to_string(p.script_begin) + ":" +
             w.html.substr(p.html_begin, p.length) + "]";
    }
  }
  return out;
}

constexpr WriteCase kCases[] = {
    {"document.write('<A>')", "<A> [16:<A>]"},
    {"document.writeln (\"<B>\")", "<B> [19:<B>]"},
    {"document.write('<A' + \"B>\")", "<AB> [16:<A] [23:B>]"},
    {"document.write('a', 'b')", "ab [16:a] [21:b]"},
    {"document.write('a' /* c */ + // d\n 'b')", "ab [16:a] [36:b]"},
    // Escapes are read and break the pieces.
    {"document.write('a\\'b\\x41\\u0042\\u{43}c')",
     "a'bABCc [16:a] [19:b] "
     "[36:c]"},
    {"document.write('a\\\nb')", "ab [16:a] [19:b]"},
    {"document.write('\\u00e9')", "?"},
    // Not literals alone, not the call, or not closed: nothing.
    {"document.write(x)", ""},
    {"document.write('a' + x)", ""},
    {"document.write('a'", ""},
    {"document.write('a\nb')", ""},
    {"mydocument.write('a')", ""},
    {"document.writer('a')", ""},
    {"document.write", ""},
    {"document.write('')", ""},
    {"document.write('a'); document.write('b')", "a [16:a] | b [37:b]"},
};

class ScriptWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(ScriptWrites, ReadsTheLiterals) {
  EXPECT_EQ(describe(GetParam().script), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptWrites, testing::ValuesIn(kCases));

}  // namespace
}  // namespace veska::transfer
