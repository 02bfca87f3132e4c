// Dates, record IDs and header text of the WARC records. The UUIDs are
// those of Python's uuid.uuid5(uuid.NAMESPACE_URL, name).
#include "archive/warc_fields.h"

#include <gtest/gtest.h>

namespace veska::archive {
namespace {

TEST(WarcDateTest, IsoAndCdxForms) {
  EXPECT_EQ(iso_date(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_date(820454399), "1995-12-31T23:59:59Z");
  EXPECT_EQ(iso_date(951782400), "2000-02-29T00:00:00Z");  // a leap day
  EXPECT_EQ(iso_date(4294967295), "2106-02-07T06:28:15Z");
  EXPECT_EQ(iso_date(-5), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_date(std::int64_t{1} << 60), "9999-12-31T23:59:59Z");
  EXPECT_EQ(cdx_timestamp(820454399), "19951231235959");
}

TEST(NameUuidTest, AsPythonsUuid5) {
  EXPECT_EQ(name_uuid("http://www.example.com/"),
            "fcde3c85-2270-590f-9e7c-ee003d65e0e2");
  EXPECT_EQ(name_uuid(""), "1b4db7eb-4057-5ddf-91e0-36dec72071f5");
}

TEST(FieldTextTest, NothingEndsAHeaderLine) {
  EXPECT_EQ(printable_url("http://x/a b\r\n\xe9"), "http://x/a%20b%0D%0A%E9");
  EXPECT_EQ(printable_url("http://x/?a=%20"), "http://x/?a=%20");
  EXPECT_EQ(field_text("text/html\r\nX-Bad: 1"), "text/htmlX-Bad: 1");
}

}  // namespace
}  // namespace veska::archive
