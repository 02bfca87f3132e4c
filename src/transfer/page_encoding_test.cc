// The encoding decision, step by step, with near misses beside each step.
#include "transfer/page_encoding.h"

#include <gtest/gtest.h>

#include <ostream>

namespace veska::transfer {
namespace {

using naming::PageEncoding;

struct EncodingCase {
  std::string_view page;
  std::string_view content_type;
  PageEncoding page_encoding;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << '"' << c.page << "\" as \"" << c.content_type << '"';
}

constexpr auto kUtf8 = PageEncoding::kUtf8;
constexpr auto kLatin = PageEncoding::kWindows1252;

constexpr EncodingCase kCases[] = {
    {"<P>", "", kLatin},
    {"\xEF\xBB\xBF<P>", "text/html; charset=iso-8859-1", kUtf8},
    {"\xEF\xBB<P>", "", kLatin},
    // The type's charset comes before the page's own META, as in a browser.
    {"<META CHARSET=utf-8>", "text/html; charset=latin1", kLatin},
    {"<P>", "text/html;charset=\"UTF-8\"", kUtf8},
    {"<P>", "text/html; foo=1; Charset = utf8", kUtf8},
    {"<P>", "text/html; charset=shift_jis", kLatin},
    {"<META CHARSET=utf-8>", "text/html; charset=shift_jis", kUtf8},
    {"<meta charset=\"UTF-8\">", "", kUtf8},
    {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">",
     "", kUtf8},
    // A content value counts only beside http-equiv content-type.
    {"<META CONTENT=\"text/html; charset=utf-8\">", "", kLatin},
    {"<META HTTP-EQUIV=refresh CONTENT=\"charset=utf-8\">", "", kLatin},
    {"<META CONTENT='charset=\"utf-8\"' HTTP-EQUIV=content-type>", "", kUtf8},
    // Comments and other tags' attributes hide a META.
    {"<!-- <META CHARSET=utf-8> -->", "", kLatin},
    {"<P TITLE=\"<META CHARSET=utf-8>\">", "", kLatin},
    {"<METAX CHARSET=utf-8>", "", kLatin},
    // An unknown label is passed over; the next META may name one.
    {"<META CHARSET=x-unknown><META CHARSET=utf-8>", "", kUtf8},
    {"<META CHARSET=utf-16>", "", kUtf8},
};

class PageEncodingTable : public testing::TestWithParam<EncodingCase> {};

TEST_P(PageEncodingTable, DecidesAsTheBrowser) {
  EXPECT_EQ(page_encoding(GetParam().page, GetParam().content_type),
            GetParam().page_encoding);
}

INSTANTIATE_TEST_SUITE_P(Table, PageEncodingTable, testing::ValuesIn(kCases));

TEST(PageEncoding, OnlyTheFirstBytesArePrescanned) {
  std::string page(1100, ' ');
  page += "<META CHARSET=utf-8>";
  EXPECT_EQ(page_encoding(page, ""), kLatin);
  page.erase(0, 90);
  EXPECT_EQ(page_encoding(page, ""), kLatin);  // cut inside the tag
  page.erase(0, 20);
  EXPECT_EQ(page_encoding(page, ""), kUtf8);
}

TEST(SheetEncoding, BomTypeThenCharsetRule) {
  EXPECT_EQ(sheet_encoding("@charset \"utf-8\"; P {}", ""), kUtf8);
  EXPECT_EQ(sheet_encoding("@charset 'utf-8'; P {}", ""), kLatin);
  EXPECT_EQ(sheet_encoding(" @charset \"utf-8\";", ""), kLatin);
  EXPECT_EQ(sheet_encoding("@charset \"utf-8\";", "text/css; charset=latin1"),
            kLatin);
  EXPECT_EQ(sheet_encoding("\xEF\xBB\xBFP {}", ""), kUtf8);
}

}  // namespace
}  // namespace veska::transfer
