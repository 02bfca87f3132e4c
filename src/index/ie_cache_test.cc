// The index.dat reader on files of our own writer: both versions, the order
// of a run, what is not transferred, damaged files; the header helpers.
// Files written by Wine and read by libmsiecf are checked in tests/ie/.
#include "index/ie_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ie_cache_builder.h"

namespace veska::index {
namespace {

using testing_support::ie_filetime;
using testing_support::ie_put32;
using testing_support::IeBytes;
using testing_support::IeCacheBuilder;
using testing_support::IeUrl;

constexpr std::int64_t k1998 = 883612800;  // 1998-01-01 00:00:00 UTC

IeUrl object(std::string url, std::string name, std::uint8_t folder,
             std::int64_t accessed) {
  IeUrl u;
  u.url = std::move(url);
  u.file_name = std::move(name);
  u.folder_index = folder;
  u.modified = ie_filetime(accessed - 3600);
  u.accessed = ie_filetime(accessed);
  u.file_size = 1234;
  return u;
}

// "url|folder/name" of each record, in the order read.
std::string order_of(const IeCache& cache) {
  std::string out;
  for (const IeRecord& r : cache.records) {
    if (!out.empty()) out += ' ';
    out += r.url + "|" + r.folder + "/" + r.file_name;
  }
  return out;
}

std::string problems_of(const IeCache& cache) {
  std::string out;
  for (const std::string& p : cache.problems) out += p + "\n";
  return out;
}

class IeVersionTest : public testing::TestWithParam<bool> {};

TEST_P(IeVersionTest, ReadsTheRecordsOldestAccessFirstTiesInFileOrder) {
  const bool v47 = GetParam();
  IeCacheBuilder b(v47);
  b.add_folder("0A1B2C3D");
  b.add_folder("ZZ9PLURA");
  IeUrl page = object("http://www.example.com/", "index[1].htm", 1, k1998 + 60);
  page.headers =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n~U:anna\r\n";
  page.headers.push_back('\0');
  b.add_url(page);
  b.add_url(object("http://www.example.com/logo.gif", "logo[1].gif", 0, k1998));
  b.add_url(object("http://www.example.com/a.gif", "a[1].gif", 0, k1998 + 60));
  const IeCache cache = read_ie_cache(b.build());

  ASSERT_EQ(cache.error, IeCacheError::kNone);
  EXPECT_EQ(cache.version, v47 ? IeVersion::kV47 : IeVersion::kV52);
  EXPECT_EQ(cache.folders, (std::vector<std::string>{"0A1B2C3D", "ZZ9PLURA"}));
  EXPECT_EQ(order_of(cache),
            "http://www.example.com/logo.gif|0A1B2C3D/logo[1].gif "
            "http://www.example.com/|ZZ9PLURA/index[1].htm "
            "http://www.example.com/a.gif|0A1B2C3D/a[1].gif");
  const IeRecord& r = cache.records[1];
  EXPECT_EQ(r.folder_index, 1);
  EXPECT_EQ(r.last_accessed, k1998 + 60);
  EXPECT_EQ(r.last_modified, k1998 + 60 - 3600);
  EXPECT_EQ(r.file_size, 1234u);
  EXPECT_EQ(r.headers, page.headers);
  EXPECT_EQ(r.file_order, 1u);
  EXPECT_EQ(r.offset, b.offset(0));
  EXPECT_EQ(cache.hash_tables, 1u);
  EXPECT_FALSE(cache.history);
  EXPECT_EQ(problems_of(cache), "");
}

INSTANTIATE_TEST_SUITE_P(Versions, IeVersionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "V47" : "V52";
                         });

TEST(IsIeCacheTest, TheSignatureWithItsNulDecides) {
  struct Case {
    std::string head;
    bool is;
  };
  const std::string z(1, '\0');
  const Case cases[] = {
      {"Client UrlCache MMF Ver 5.2" + z, true},
      {"Client UrlCache MMF Ver 4.7" + z, true},
      {"Client UrlCache MMF Ver 5.2 ", false},     // no NUL
      {"Client UrlCache MMF Ver 5.3" + z, false},  // another version
      {"Client UrlCache MMF Ver 5.2", false},      // 27 bytes
      {"WINE URLCache Ver 0.2012001" + z, false},  // Wine's own
      {"client UrlCache MMF Ver 5.2" + z, false},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> bytes(c.head.begin(), c.head.end());
    EXPECT_EQ(is_ie_cache(bytes), c.is) << c.head;
  }
  EXPECT_EQ(read_ie_cache(std::vector<unsigned char>(20000, 0)).error,
            IeCacheError::kNotIeCache);
  IeBytes short_header = IeCacheBuilder().build();
  short_header.resize(400);
  EXPECT_EQ(read_ie_cache(short_header).error, IeCacheError::kBadHeader);
}

TEST(IeCacheTest, AFolderIndexWithoutAFolderGivesNoFolder) {
  IeCacheBuilder b;
  b.add_folder("0A1B2C3D");
  b.add_url(object("http://a.example/1", "1.htm", 0, k1998));
  b.add_url(object("http://a.example/2", "", 0xFE, k1998 + 1));
  b.add_url(object("http://a.example/3", "", 0xFF, k1998 + 2));
  b.add_url(object("http://a.example/4", "4.htm", 1, k1998 + 3));  // past
  const IeCache cache = read_ie_cache(b.build());
  EXPECT_EQ(order_of(cache),
            "http://a.example/1|0A1B2C3D/1.htm http://a.example/2|/ "
            "http://a.example/3|/ http://a.example/4|/4.htm");
  EXPECT_EQ(cache.records[1].folder_index, 0xFE);
}

TEST(IeCacheTest, RedirectsLeaksAndFreeRecordsAreNotRecords) {
  IeCacheBuilder b(false, 2);  // two entries a table: a chain of three
  b.add_folder("0A1B2C3D");
  const std::size_t home =
      b.add_url(object("http://a.example/home/", "home.htm", 0, k1998));
  b.add_redirect("http://a.example/home", home);
  b.add_redirect("http://a.example/gone", std::nullopt);
  b.add_leak(object("http://a.example/stuck.gif", "stuck.gif", 0, k1998));
  b.add_free_url(object("http://a.example/old.htm", "old.htm", 0, k1998));
  b.add_free_url(object("http://a.example/older.htm", "older.htm", 0, k1998));
  b.add_url(object("http://a.example/last.htm", "last.htm", 0, k1998 + 9));
  const IeCache cache = read_ie_cache(b.build());

  EXPECT_EQ(order_of(cache),
            "http://a.example/home/|0A1B2C3D/home.htm "
            "http://a.example/last.htm|0A1B2C3D/last.htm");
  ASSERT_EQ(cache.redirects.size(), 2u);
  EXPECT_EQ(cache.redirects[0].url, "http://a.example/home");
  EXPECT_EQ(cache.redirects[0].target, "http://a.example/home/");
  EXPECT_EQ(cache.redirects[1].url, "http://a.example/gone");
  EXPECT_EQ(cache.redirects[1].target, "");
  EXPECT_EQ(cache.leaked, 1u);
  EXPECT_EQ(cache.recovered, 2u);
  EXPECT_EQ(cache.hash_tables, 3u);
  EXPECT_EQ(cache.records[1].file_order, 5u);  // URL, 2 REDR, LEAK, URL
  EXPECT_EQ(problems_of(cache), "");
}

TEST(IeCacheTest, MostlyVisitedUrlsMakeAHistoryIndex) {
  IeCacheBuilder history;
  history.add_url(object("Visited: anna@http://a.example/", "", 0xFF, k1998));
  history.add_url(
      object(":1998010119980102: anna@http://a.example/", "", 0xFF, k1998));
  history.add_url(object("http://a.example/", "", 0xFF, k1998));
  const IeCache h = read_ie_cache(history.build());
  EXPECT_TRUE(h.history);
  EXPECT_EQ(h.history_records, 2u);

  IeCacheBuilder cache;  // near misses: 15 digits, a letter among them
  cache.add_url(object(":199801011998010: a@http://a.example/", "", 0, k1998));
  cache.add_url(object(":1998010119980l02: a@http://a.example/", "", 0, k1998));
  cache.add_url(object("Visited: a@http://a.example/", "", 0, k1998));
  const IeCache c = read_ie_cache(cache.build());
  EXPECT_FALSE(c.history);
  EXPECT_EQ(c.history_records, 1u);
}

// A cache of three pages, for the damaged files.
IeCacheBuilder three_pages() {
  IeCacheBuilder b;
  b.add_folder("0A1B2C3D");
  for (int i = 0; i < 3; ++i) {
    IeUrl u = object("http://a.example/" + std::to_string(i) + ".htm",
                     std::to_string(i) + ".htm", 0, k1998 + i);
    u.headers = "HTTP/1.0 200 OK\r\n" + std::string(200, 'x') + "\r\n\r\n";
    b.add_url(u);
  }
  return b;
}

TEST(IeCacheDamageTest, ATruncatedFileGivesTheRecordsItHoldsWhole) {
  IeCacheBuilder b = three_pages();
  IeBytes file = b.build();
  file.resize(b.offset(2) + 200);  // inside the last record
  const IeCache cache = read_ie_cache(file);
  EXPECT_EQ(cache.records.size(), 2u);
  EXPECT_EQ(cache.unreadable_records, 1u);
  EXPECT_EQ(problems_of(cache),
            "header: says " + std::to_string(b.build().size()) +
                " bytes, the file has " + std::to_string(file.size()) +
                "\nblock 38: a URL record of 3 blocks runs past the end of "
                "the file\nblock 39: allocated but holds no record\n");
}

TEST(IeCacheDamageTest, ABrokenRecordIsSkippedAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    std::size_t field;  // in the second record
    std::uint32_t value;
    const char* problem;
  };
  const Case cases[] = {
      {"size past the end", 4, 0x10000000,
       "block 35: a URL record of 268435456 blocks runs past the end of the "
       "file"},
      {"no blocks", 4, 0, "block 35: a URL record of 0 blocks"},
      {"URL offset past the record", 52, 384,
       "block 35: the URL offset 384 is past the record (384 bytes)"},
      {"file name offset past the record", 60, 5000,
       "block 35: the file name offset 5000 is past the record (384 bytes)"},
      {"headers past the record", 72, 300,
       "block 35: the headers (300 bytes at 136) run past the end of the "
       "record"},
  };
  for (const Case& c : cases) {
    IeCacheBuilder b = three_pages();
    IeBytes file = b.build();
    ie_put32(file, b.offset(1) + c.field, c.value);
    const IeCache cache = read_ie_cache(file);
    EXPECT_EQ(order_of(cache),
              "http://a.example/0.htm|0A1B2C3D/0.htm "
              "http://a.example/2.htm|0A1B2C3D/2.htm")
        << c.name;
    EXPECT_EQ(cache.unreadable_records, 1u) << c.name;
    ASSERT_FALSE(cache.problems.empty()) << c.name;
    EXPECT_EQ(cache.problems[0], c.problem) << c.name;
  }
}

TEST(IeCacheDamageTest, AUrlWithoutItsNulOrWithAPathIsUnreadable) {
  IeCacheBuilder b;
  b.add_folder("0A1B2C3D");
  b.add_url(object("http://a.example/x", "../../etc/passwd", 0, k1998));
  b.add_url(object("http://a.example/y", "y.htm", 0, k1998));
  IeBytes file = b.build();
  // The second URL runs to the end of its record (of two blocks).
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(b.offset(1) + 104),
            file.begin() + static_cast<std::ptrdiff_t>(b.offset(1) + 256), 'z');
  const IeCache cache = read_ie_cache(file);
  EXPECT_TRUE(cache.records.empty());
  EXPECT_EQ(problems_of(cache),
            "block 32: the file name is not a name in its folder "
            "(http://a.example/x)\n"
            "block 34: the URL runs past the end of the record\n");
}

TEST(IeCacheDamageTest, AHashChainLoopIsCut) {
  for (std::size_t back_to : {std::size_t{0}, std::size_t{1}}) {
    IeCacheBuilder b(false, 1);  // a table for each of the three records
    b.add_folder("0A1B2C3D");
    for (int i = 0; i < 3; ++i) {
      b.add_url(object("http://a.example/" + std::to_string(i), "", 0, k1998));
    }
    IeBytes file = b.build();
    ie_put32(file, b.table_offset(2) + 8,
             static_cast<std::uint32_t>(b.table_offset(back_to)));
    const IeCache cache = read_ie_cache(file);
    EXPECT_EQ(cache.records.size(), 3u);
    EXPECT_EQ(cache.hash_tables, 3u);
    EXPECT_EQ(problems_of(cache), "block 64: the next hash table at block " +
                                      std::to_string(back_to * 32) +
                                      " was reached before: the loop is cut\n");
  }
  IeCacheBuilder self;
  IeBytes file = self.build();
  ie_put32(file, self.table_offset(0) + 8,
           static_cast<std::uint32_t>(self.table_offset(0)));
  EXPECT_EQ(problems_of(read_ie_cache(file)),
            "block 0: the next hash table at block 0 was reached before: the "
            "loop is cut\n");
}

TEST(IeCacheDamageTest, HeaderFaultsAreNamed) {
  IeCacheBuilder b;
  for (int i = 0; i < 32; ++i) b.add_folder("F00000" + std::to_string(10 + i));
  for (int i = 0; i < 3; ++i) {
    b.add_url(object("http://a.example/" + std::to_string(i), "", 0, k1998));
  }
  IeBytes file = b.build();
  ie_put32(file, 32, 0x4010);      // not on a block
  ie_put32(file, 72, 40);          // more folders than there is room for
  file[76 + 4] = '/';              // the first folder's name
  ie_put32(file, 36, 0x7FFFFFFF);  // more blocks than the bitmap has
  const IeCache cache = read_ie_cache(file);
  EXPECT_EQ(cache.records.size(), 3u);
  EXPECT_EQ(cache.folders.size(), 32u);
  EXPECT_EQ(cache.records[0].folder, "");
  EXPECT_EQ(problems_of(cache),
            "header: 40 cache folders, room for 32\n"
            "header: cache folder 0 has no usable name\n"
            "header: the first hash table at 16400 is not on a block\n"
            "header: 2147483647 blocks, the bitmap has room for 126336\n");
}

TEST(IeCacheDamageTest, ProblemLinesAreCapped) {
  IeCacheBuilder b;
  for (int i = 0; i < 600; ++i) {
    b.add_url(object("http://a.example/" + std::to_string(i), "", 0, k1998));
  }
  IeBytes file = b.build();
  for (int i = 0; i < 600; ++i) {
    ie_put32(file, b.offset(static_cast<std::size_t>(i)) + 52, 4000);
  }
  const IeCache cache = read_ie_cache(file);
  EXPECT_EQ(cache.unreadable_records, 600u);
  ASSERT_EQ(cache.problems.size(), kMaxIeProblemLines + 1);
  EXPECT_EQ(cache.problems.back(), "and 100 more problems");
}

TEST(IeHeadersTest, ContentTypeAndCharset) {
  struct Case {
    const char* headers;
    bool present;
    const char* type;
    const char* charset;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", true, "text/html",
       ""},
      {"HTTP/1.1 200 OK\r\ncontent-type:image/gif \r\n", true, "image/gif", ""},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n",
       true, "text/html", "iso-8859-1"},
      {"HTTP/1.0 200 OK\nContent-Type: text/html; level=1; CHARSET=\"koi8-r\"",
       true, "text/html", "koi8-r"},
      {"HTTP/1.0 200 OK\r\nContent-Typed: text/plain\r\n", false, "", ""},
      // A bare CR ends the value (found by the fuzz target).
      {"HTTP/1.0 200 OK\r\nContent-Type: image/gif\rX: y\r\n", true,
       "image/gif", ""},
      // After the blank line is no field (nor after a NUL: below).
      {"HTTP/1.0 200 OK\r\n\r\nContent-Type: text/plain\r\n", false, "", ""},
      {"HTTP/1.0 200 OK\r\nContent-Type: a/b\r\nContent-Type: c/d\r\n", true,
       "a/b", ""},
  };
  for (const Case& c : cases) {
    const IeContentType t = ie_content_type(c.headers);
    EXPECT_EQ(t.present, c.present) << c.headers;
    EXPECT_EQ(t.type, c.type) << c.headers;
    EXPECT_EQ(t.charset, c.charset) << c.headers;
  }
  const std::string with_nul =
      std::string("HTTP/1.0 200 OK\r\n") + '\0' + "Content-Type: a/b\r\n";
  EXPECT_FALSE(ie_content_type(with_nul).present);
}

TEST(IeHeadersTest, ResponseHeadersForTheArchive) {
  std::string stored =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
      "\r\n~U:anna\r\n";
  stored.push_back('\0');
  EXPECT_EQ(ie_response_headers(stored),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
            "5\r\n\r\n");
  EXPECT_EQ(ie_response_headers("HTTP/1.0 200 OK\n~U:anna\nServer: x"),
            "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n");
  EXPECT_EQ(ie_response_headers("~U:anna\r\n"), "");
  EXPECT_EQ(ie_response_headers(""), "");
}

}  // namespace
}  // namespace veska::index
