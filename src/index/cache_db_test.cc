// The cache index records: the key layout, the value fields of versions 3
// to 5 and their faults, the order of a run. Files written by libdb1 are
// read in tests/db185/.
#include "index/cache_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/db_hash_builder.h"

namespace veska::index {
namespace {

using testing_support::db_bytes;
using testing_support::db_object_key;
using testing_support::db_object_value;
using testing_support::DbBytes;
using testing_support::DbHashBuilder;
using testing_support::DbObject;

// Two lower-case digits make one byte: "1a" is 1 * 16 + 10 = 26. At a space the index steps back
// one and the loop adds two, so it moves on by one character; at index 0 the unsigned wrap comes
// out right as well. An odd last digit is dropped.
DbBytes from_hex(std::string_view hex) {
  DbBytes out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(
        static_cast<unsigned char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

// Appends the text without a NUL, so the bytes after it must supply one where the layout needs it.
DbBytes with_text(std::string_view hex, std::string_view text) {
  DbBytes out = from_hex(hex);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Takes the left side by value, so a chain of parts joins into one growing buffer.
DbBytes operator+(DbBytes a, const DbBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The record of the home page in an index written by a version 2/3
// browser on Unix in 1996, byte for byte.
TEST(ReadDbPairTest, TheHomePageOf1996) {
  // The URL is 25 characters, 26 (0x1a) with its NUL, and the total is 26 + 12 = 38 (0x26). The
  // closing bytes are the NUL and a post-data size of 0.
  const DbBytes key =
      with_text("26000000 1a000000", "http://home.netscape.com/") +
      from_hex("00 00000000");
  DbBytes value =
      from_hex(
          "a1000000 03000000"           // 161 bytes, version 3
          "00000000 b5fa6032 00000000"  // modified, accessed, expires
          "25060000 00 00000000"        // 1573 bytes, not netsite, no lock
          "18000000") +                 // the file name, 24 bytes with NUL
      with_text("", "14/cache3260FAB40000D5A") +
      from_hex(
          "00 17000000 01"              // name length field, relative
          "00000000 00000000 00000000"  // not secure, key sizes
          "00000000 00000000"           // no cipher, no certificate
          "00000000 00000000"           // method, no post headers
          "0a000000") +
      with_text("", "text/html") + from_hex("00 00000000 00000000 00 25060000");
  // The fields end after 117 bytes, so 44 zeros bring the value up to the 161 in its total size
  // field.
  value.resize(161);  // the rest is padding
  DbRecord record;
  std::string why;
  ASSERT_EQ(read_db_pair(key, value, record, why), DbPairKind::kObject) << why;
  EXPECT_EQ(record.url, "http://home.netscape.com/");
  EXPECT_EQ(record.file_name, "14/cache3260FAB40000D5A");
  EXPECT_TRUE(record.relative);
  EXPECT_TRUE(record.has_content_type);
  EXPECT_EQ(record.content_type, "text/html");
  // The bytes b5 fa 60 32, read low byte first, are 0x3260FAB5.
  EXPECT_EQ(record.last_accessed, 845216437u);  // 1996-10-13 14:20:37
  EXPECT_FALSE(record.post);
  EXPECT_EQ(record.version, 3);
}

// One key and the kind it must be read as; the key is built by a function when the test runs.
struct KeyCase {
  const char* name;
  std::function<DbBytes()> key;
  DbPairKind kind;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyLayoutTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyLayoutTest, ObjectsBookkeepingAndBrokenUrls) {
  const KeyCase& c = GetParam();
  // The value is good in every case, so the key alone decides the kind.
  const DbBytes value = db_object_value(DbObject{.file_name = "f"});
  DbRecord record;
  std::string why;
  EXPECT_EQ(read_db_pair(c.key(), value, record, why), c.kind) << why;
}

DbBytes changed(DbBytes b, std::size_t at, unsigned char to) {
  // at() throws for a position outside the key, so a wrong offset fails the test instead of
  // writing past the end. Only one byte changes, which is enough for sizes below 256 whose other
  // bytes are 0.
  b.at(at) = to;
  return b;
}

const KeyCase kKeys[] = {
    {"a URL", [] { return db_object_key("http://a.example/"); },
     DbPairKind::kObject},
    {"a URL with the MD5 of a POST",
     [] { return db_object_key("http://a.example/", "0123456789abcdef"); },
     DbPairKind::kObject},
    {"INT_DiskCacheSize", [] { return db_bytes("INT_DiskCacheSize"); },
     DbPairKind::kBookkeeping},
    {"INT_ExternalCacheNameString",
     [] { return db_bytes("INT_ExternalCacheNameString"); },
     DbPairKind::kBookkeeping},
    {"11 bytes", [] { return DbBytes(11, 0); }, DbPairKind::kBookkeeping},
    {"total size one short",
     [] { return changed(db_object_key("http://a/"), 0, 10 + 12 - 1); },
     DbPairKind::kBookkeeping},
    {"total size one over",
     [] { return changed(db_object_key("http://a/"), 0, 10 + 12 + 1); },
     DbPairKind::kBookkeeping},
    {"URL length past the key",
     [] { return changed(db_object_key("http://a/"), 4, 200); },
     DbPairKind::kBookkeeping},
    {"URL length 0", [] { return changed(db_object_key("http://a/"), 4, 0); },
     DbPairKind::kBookkeeping},
    {"URL without its NUL",
     [] { return changed(db_object_key("http://a/"), 8 + 9, 'x'); },
     DbPairKind::kBookkeeping},
    {"post-data size 8",
     [] { return changed(db_object_key("http://a/"), 8 + 10, 8); },
     DbPairKind::kBookkeeping},
    {"post-data size 16 without the MD5",
     [] {
       // The total is raised to 10 + 28 = 38 to agree with a post-data size of 16. Only the
       // missing 16 bytes are then wrong, so the check against the key's own size is what decides.
       DbBytes key = changed(db_object_key("http://a/"), 8 + 10, 16);
       return changed(key, 0, 10 + 28);
     },
     DbPairKind::kBookkeeping},
    // The library reads the first key of a page that held a deleted big
    // pair with one byte more.
    {"one byte after the key",
     [] { return db_object_key("http://a/") + DbBytes{0}; },
     DbPairKind::kObject},
    {"two bytes after the key",
     [] {
       // One byte more is let through, two are not; together with the case above this fixes both
       // sides of the limit.
       return db_object_key("http://a/") + DbBytes{0, 0};
     },
     DbPairKind::kBookkeeping},
    {"a NUL inside the URL",
     [] { return changed(db_object_key("http://a/"), 8 + 4, 0); },
     DbPairKind::kUnreadable},
    {"an empty URL", [] { return db_object_key(""); }, DbPairKind::kUnreadable},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyLayoutTest, testing::ValuesIn(kKeys));

// One value, built when the test runs, and the text wanted from reading it.
struct ValueCase {
  const char* name;
  std::function<DbBytes()> value;
  // "url|file|relative|type|accessed|version" when read, else the reason.
  const char* want;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, FieldsInOrder) {
  const ValueCase& c = GetParam();
  DbRecord r;
  std::string why;
  // The key is good here, so a failure can come only from the value and must be kUnreadable, never
  // bookkeeping.
  const DbPairKind kind =
      read_db_pair(db_object_key("http://v.example/"), c.value(), r, why);
  if (kind != DbPairKind::kObject) {
    EXPECT_EQ(kind, DbPairKind::kUnreadable);
    // Compares the whole reason, so renaming a field in read_value also means changing the table
    // below.
    EXPECT_EQ(why, c.want);
    return;
  }
  const std::string got =
      r.file_name + "|" + (r.relative ? "rel" : "abs") + "|" +
      (r.has_content_type ? r.content_type : "<none>") + "|" +
      std::to_string(r.last_accessed) + "|" + std::to_string(r.version);
  EXPECT_EQ(got, c.want);
}

DbBytes value_of(const DbObject& o) { return db_object_value(o); }

// `o`'s value with the byte at `from_end` (counted from its end) set.
DbBytes poked(const DbObject& o, std::size_t from_end, unsigned char to) {
  DbBytes v = db_object_value(o);
  // 1 is the last byte. The version cases pass size - 4, which comes to index 4, the low byte of
  // the record version.
  v.at(v.size() - from_end) = to;
  return v;
}

// The readable rows move the content type about by placing long certificate or security bytes
// before it, so a reader with fixed offsets would fail them.
const ValueCase kValues[] = {
    {"version 3",
     [] {
       return value_of({.version = 3,
                        .last_accessed = 7,
                        .file_name = "a/b",
                        .content_type = "text/html"});
     },
     "a/b|rel|text/html|7|3"},
    {"version 4 over https: certificate bytes before the content type",
     [] {
       return value_of({.version = 4,
                        .last_accessed = 8,
                        .file_name = "c",
                        .content_type = "image/gif",
                        .certificate = std::string(2000, '\x30')});
     },
     "c|rel|image/gif|8|4"},
    {"version 5: security info, page-services URL at the end",
     [] {
       return value_of({.version = 5,
                        .last_accessed = 9,
                        .file_name = "d",
                        .content_type = "image/png",
                        .security_info = std::string(300, '\x01')});
     },
     "d|rel|image/png|9|5"},
    {"no content type", [] { return value_of({.file_name = "e"}); },
     "e|rel|<none>|0|3"},
    {"an empty content type",
     [] { return value_of({.file_name = "e", .content_type = ""}); },
     "e|rel||0|3"},
    {"no file name", [] { return value_of({.content_type = "text/html"}); },
     "|rel|text/html|0|3"},
    {"an absolute name",
     [] { return value_of({.file_name = "/cache/x", .relative = false}); },
     "/cache/x|abs|<none>|0|3"},
    {"padding after the fields",
     [] { return value_of({.file_name = "p", .padding = 44}); },
     "p|rel|<none>|0|3"},
    {"version 2", [] { return poked({}, value_of({}).size() - 4, 2); },
     "record version 2 unknown"},
    {"version 6", [] { return poked({}, value_of({}).size() - 4, 6); },
     "record version 6 unknown"},
    {"a file name without its NUL",
     [] {
       // Before the name's length stand the total, version, three times and content length (24
       // bytes), a flag (1) and the lock date (4): 29 in all. The text starts at 33 and its NUL is
       // at 33 + 3.
       DbBytes v = value_of({.file_name = "abc"});
       v.at(33 + 3) = 'x';  // the name starts after its length at 29
       return v;
     },
     "file name without its NUL"},
    {"a NUL inside the file name",
     [] {
       DbBytes v = value_of({.file_name = "abc"});
       // The last byte is still a NUL, so this reaches the other reason of the text check.
       v.at(33 + 1) = 0;
       return v;
     },
     "file name holds a NUL byte"},
    {"a content type without its NUL",
     [] {
       // Counted from the end: real content length 4, incomplete-file flag 1, and the empty
       // charset and content encoding 4 each. That makes 13, so byte 14 is the NUL of the content
       // type.
       return poked({.content_type = "text/html"}, 4 + 4 + 1 + 4 + 1, 'x');
     },
     "content type without its NUL"},
    {"a certificate length past the value",
     [] {
       DbBytes v = value_of({.file_name = "f", .certificate = "xy"});
       // The name's length at 29 (4 + 2 bytes), then 4 + 1 + 4 + 4 + 4 and
       // the cipher (4 + 3) up to the certificate's length.
       v.at(29 + 6 + 4 + 1 + 4 + 4 + 4 + 7) = 0xFF;
       return v;
     },
     "certificate runs past the end of the value (90 bytes)"},
};

INSTANTIATE_TEST_SUITE_P(Values, ValueTest, testing::ValuesIn(kValues));

// A value cut anywhere before its last field is unreadable, never read with
// the fields it lacks.
TEST(ReadDbPairTest, EveryCutValueIsUnreadable) {
  // One object for each record version, with no padding asked for, so a cut of even one byte takes
  // away part of a field.
  const DbObject objects[] = {
      {.version = 3,
       .file_name = "x",
       .content_type = "text/html",
       .certificate = "cert"},
      {.version = 4, .file_name = "y"},
      {.version = 5,
       .file_name = "z",
       .content_type = "image/gif",
       .security_info = "info"},
  };
  const DbBytes key = db_object_key("http://cut.example/");
  for (const DbObject& o : objects) {
    const DbBytes value = db_object_value(o);
    DbRecord r;
    std::string why;
    // The whole value must be readable first; otherwise the cuts below would prove nothing.
    ASSERT_EQ(read_db_pair(key, value, r, why), DbPairKind::kObject);
    // Starts with an empty value and stops one byte short of the full one. Cut to 6 bytes, for
    // instance, the total size is read and the record version runs past the end.
    for (std::size_t n = 0; n < value.size(); ++n) {
      const DbBytes cut(value.begin(),
                        value.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(read_db_pair(key, cut, r, why), DbPairKind::kUnreadable)
          << "version " << o.version << " cut to " << n;
      // The reason must be missing bytes; an unknown version or a missing NUL would mean that a
      // cut field had been taken for a whole one.
      EXPECT_NE(why.find("runs past the end of the value"), std::string::npos)
          << why;
    }
  }
}

TEST(ReadCacheDbTest, OrderCountsAndNumbering) {
  DbHashBuilder b(4096, true, 4);
  auto object = [](std::uint32_t accessed, std::string name) {
    return db_object_value({.last_accessed = accessed, .file_name = name});
  };
  // File order: bucket 0 (pairs 1 to 3), bucket 1 (4, 5), bucket 3 (6, 7).
  b.add(0, db_object_key("http://t/late"), object(30, "late"));
  // Not an object, yet it takes position 2, so the next record is number 3.
  b.add(0, db_bytes("INT_DiskCacheSize"), DbBytes{0, 0x10, 0, 0});
  b.add(0, db_object_key("http://t/tie-1"), object(20, "tie-1"));
  b.add(1, db_object_key("http://t/form", "0123456789abcdef"),
        object(20, "tie-2"));
  // Three bytes are too few for the first uint32, so the value fails at once, while the URL from
  // the key can still be reported.
  b.add(1, db_object_key("http://t/broken"), DbBytes{1, 2, 3});
  b.add(3, db_object_key("http://t/early"), object(10, "early"));
  b.add(3, db_object_key("http://t/tie-3"), object(20, "tie-3"));
  const CacheDb db = read_cache_db(b.build());
  ASSERT_EQ(db.error, DbHashError::kNone);
  std::string got;
  for (const DbRecord& r : db.records) {
    // Shows the position in the file beside the name, so one string checks both the sorting and
    // the numbering.
    got += std::to_string(r.file_order) + ":" + r.file_name +
           (r.post ? "(post)" : "") + " ";
  }
  // The three records with time 20 keep their file order, 3, 4, 7. Positions 2 and 5 are absent:
  // the bookkeeping pair and the broken one.
  EXPECT_EQ(got, "6:early 3:tie-1 4:tie-2(post) 7:tie-3 1:late ");
  EXPECT_EQ(db.post_records, 1u);
  EXPECT_EQ(db.bookkeeping, 1u);
  EXPECT_EQ(db.unreadable_records, 1u);
  ASSERT_EQ(db.unreadable.size(), 1u);
  EXPECT_EQ(db.unreadable[0],
            "record 5: total size runs past the end of the value (3 bytes) "
            "(http://t/broken)");
}

TEST(ReadCacheDbTest, NotAnIndex) {
  const DbBytes text = db_bytes("VESKA sample cache index\t21 records\n");
  const CacheDb db = read_cache_db(text);
  EXPECT_EQ(db.error, DbHashError::kNotDbHash);
  EXPECT_TRUE(db.records.empty());
  // The line matters besides the error: DbIndex looks at `unreadable` and not at `error`, so this
  // is what makes for_each end with a read failure.
  EXPECT_EQ(db.unreadable.size(), 1u);
}

}  // namespace
}  // namespace veska::index
