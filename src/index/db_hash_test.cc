// The DB 1.85 hash reader on files of our own builder: the layouts, and one
// broken word or byte at a time. Files written by libdb1 itself are read in
// tests/db185/.
#include "index/db_hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/db_hash_builder.h"

namespace veska::index {
namespace {

using testing_support::db_bytes;
using testing_support::DbBytes;
using testing_support::DbHashBuilder;

// Builds hash files in memory with DbHashBuilder, reads them back through read_db_hash and
// compares the pairs, counters and problem lines with what was put in. LayoutTest does this on
// sound files for several page sizes and both byte orders. The damage, header and byte-flip tests
// start from the ten-page Fixture and overwrite single words or bytes of its file. FixtureTest
// pins the word positions that those cases rely on, so a change in the builder's layout shows
// there first. Damage stays within one case, because each case works on its own Fixture or its own
// copy of the bytes.
DbBytes filled(std::size_t size, char fill) {
  return DbBytes(size, static_cast<unsigned char>(fill));
}

std::string text(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

// "key=value" for every pair, in the order read.
std::vector<std::string> listed(const DbHash& db) {
  // Long strings compare by size and first byte alone: a key of 700 K's is listed as K*700. A test
  // that needs the full content compares the pair itself.
  std::vector<std::string> out;
  for (const DbPair& p : db.pairs) {
    std::string key = text(p.key), value = text(p.value);
    // Long ones by size and first byte, so that a failure stays readable.
    if (key.size() > 40)
      key = key.substr(0, 1) + "*" + std::to_string(key.size());
    if (value.size() > 40) {
      value = value.substr(0, 1) + "*" + std::to_string(value.size());
    }
    std::string line = key;
    line += '=';
    line += value;
    out.push_back(std::move(line));
  }
  return out;
}

// Ends each line with a newline, so an empty result means no problem at all, and a test may
// compare the whole text or search it for a part.
std::string problems(const DbHash& db) {
  std::string out;
  for (const std::string& p : db.problems) out += p + "\n";
  return out;
}

TEST(IsDbHashTest, MagicAndVersionBigEndian) {
  struct Case {
    std::vector<unsigned char> start;
    bool want;
  };
  // The eight bytes of magic and version decide alone: a ninth byte changes nothing, while seven
  // bytes or none give false rather than a read past the end.
  const Case cases[] = {
      {{0x00, 0x06, 0x15, 0x61, 0, 0, 0, 2}, true},
      {{0x00, 0x06, 0x15, 0x61, 0, 0, 0, 2, 0xFF}, true},
      {{0x61, 0x15, 0x06, 0x00, 2, 0, 0, 0}, false},  // little-endian header
      {{0x00, 0x06, 0x15, 0x61, 0, 0, 0, 1}, false},  // version 1
      {{0x00, 0x06, 0x15, 0x61, 0, 0, 0, 3}, false},
      {{0x00, 0x05, 0x31, 0x62, 0, 0, 0, 3}, false},  // a B-tree file
      {{0x00, 0x06, 0x15, 0x61, 0, 0, 0}, false},     // cut inside
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_db_hash(c.start), c.want) << testing::PrintToString(c.start);
  }
}

struct Layout {
  std::uint32_t page_size;
  // The byte order of the words on the pages; the header fields are big-endian either way.
  bool little;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Layout.
void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.page_size << (l.little ? " lorder 1234" : " lorder 4321");
}

class LayoutTest : public testing::TestWithParam<Layout> {};

// Small pairs over chains of several pages, big keys, big values, both,
// a value that ends on the page its key ends on, an empty value.
TEST_P(LayoutTest, ReadsEveryPairInBucketThenChainOrder) {
  const Layout layout = GetParam();
  const std::uint32_t page = layout.page_size;
  struct Put {
    std::uint32_t bucket;
    DbBytes key, value;
  };
  std::vector<Put> puts;
  puts.reserve(64);
  // Deals 20 small pairs to each of buckets 0 to 2. The value lengths run through 0 to 49: pair 8
  // gets 56 % 50 = 6 bytes, and pairs 0 and 50 get an empty value.
  for (int i = 0; i < 60; ++i) {
    puts.push_back({static_cast<std::uint32_t>(i % 3),
                    db_bytes("key" + std::to_string(i)),
                    filled(static_cast<std::size_t>(i * 7 % 50), 'v')});
  }
  // The big sizes are derived from the page size so that they span pages in every layout: with
  // 512-byte pages this key has 1541 bytes and the next value 2561.
  puts.push_back(
      {1, filled(std::size_t{page} * 3 + 5, 'K'), db_bytes("small")});
  puts.push_back(
      {1, db_bytes("small"), filled(std::size_t{page} * 5 + 1, 'V')});
  puts.push_back(
      {1, filled(page + 1, 'B'), filled(std::size_t{page} * 2, 'W')});
  puts.push_back({3, filled(page - 40, 'k'), db_bytes("fits behind")});
  puts.push_back({3, filled(page - 20, 'e'), DbBytes()});
  puts.push_back({3, db_bytes("after"), db_bytes("the big pairs")});
  puts.push_back({1, db_bytes("last"), db_bytes("of bucket 1")});

  DbHashBuilder builder(page, layout.little, 4);
  DbHash want;
  // The pairs were put in with their buckets mixed, but the reader goes bucket by bucket. The
  // inner loop keeps the order of insertion within a bucket. Page and bucket stay 0 here because
  // listed() does not look at them.
  for (std::uint32_t bucket = 0; bucket < 4; ++bucket) {
    for (const Put& p : puts) {
      if (p.bucket == bucket) want.pairs.push_back({p.key, p.value, 0, 0});
    }
  }
  for (const Put& p : puts) builder.add(p.bucket, p.key, p.value);
  const DbHash db = read_db_hash(builder.build());
  EXPECT_EQ(db.error, DbHashError::kNone);
  EXPECT_EQ(db.page_size, page);
  EXPECT_EQ(db.big_endian_pages, !layout.little);
  EXPECT_EQ(problems(db), "");
  EXPECT_EQ(db.unreadable_pages + db.unreadable_pairs, 0u);
  EXPECT_EQ(listed(db), listed(want));
}

INSTANTIATE_TEST_SUITE_P(PageSizesAndByteOrders, LayoutTest,
                         testing::Values(Layout{512, true}, Layout{512, false},
                                         Layout{4096, true},
                                         Layout{4096, false},
                                         Layout{16384, true},
                                         Layout{16384, false}));

// Ten pages of 512 bytes: bucket 0 a chain of pages 1, 5 and 6 (18, 18 and
// 9 pairs), bucket 1 one pair on page 2, bucket 2 a big pair over pages 3
// (the link), 7 (key), 8 (key and data, no byte free) and 9 (data), bucket
// 3 empty on page 4. Overflow addresses 4097 to 4101 name pages 5 to 9.
struct Fixture {
  Fixture() : builder(512, true, 4) {
    // A pair takes its bytes plus two words of the entry table. The first page holds k0 to k9 at
    // 26 bytes and k10 to k17 at 27, 476 in all; with 6 bytes for the table's own words and 4 for
    // the link that makes 486, and a further pair would need 513. Other key or value lengths would
    // move the link words that the damage cases overwrite.
    for (int i = 0; i < 45; ++i) {
      builder.add(0, db_bytes("k" + std::to_string(i)),
                  filled(20, static_cast<char>('a' + i % 26)));
    }
    builder.add(1, db_bytes("one"), db_bytes("pair"));
    // A page of a big pair has 512 - 14 = 498 bytes of room. The key fills page 7 and leaves 202
    // bytes for page 8, where 296 bytes of the value fit behind it; the last 4 go to page 9.
    builder.add(2, filled(700, 'K'), filled(300, 'V'));
    file = builder.build();
  }
  void set(std::uint32_t page, std::uint32_t word, std::uint16_t value) {
    builder.set_word(file, page, word, value);
  }
  // Kept after the build because set() and the tests address words of the file through it.
  DbHashBuilder builder;
  DbBytes file;
};

TEST(FixtureTest, HasTheLayoutTheDamageCasesBreak) {
  Fixture f;
  ASSERT_EQ(f.file.size(), 512u * 10);
  // Eighteen pairs take words 1 to 36 behind the count in word 0, so the link of a full page is
  // word 37. Page 3 holds no pair before its link, which therefore starts at word 1.
  const std::uint32_t link_words[][3] = {// page, word, overflow address
                                         {1, 37, 4097},
                                         {5, 37, 4098},
                                         {3, 1, 4099},
                                         {7, 3, 4100},
                                         {8, 3, 4101}};
  for (const auto& w : link_words) {
    EXPECT_EQ(f.builder.get_word(f.file, w[0], w[1]), w[2]) << w[0];
  }
  // Two words for each of the 9 pairs, and no link, since the chain ends here.
  EXPECT_EQ(f.builder.get_word(f.file, 6, 0), 18);
  EXPECT_EQ(f.builder.get_word(f.file, 7, 2), 1);  // PARTIAL_KEY
  EXPECT_EQ(f.builder.get_word(f.file, 8, 2), 3);  // FULL_KEY_DATA
  EXPECT_EQ(f.builder.get_word(f.file, 8, 5), 0);  // no byte free
  EXPECT_EQ(f.builder.get_word(f.file, 9, 2), 3);
  const DbHash db = read_db_hash(f.file);
  EXPECT_EQ(db.pairs.size(), 47u);
  EXPECT_EQ(problems(db), "");
  ASSERT_EQ(db.pairs.back().key.size(), 700u);
  EXPECT_EQ(db.pairs.back().value, filled(300, 'V'));
  // A big pair reports the first page of its own pieces, not page 3, which merely links to it.
  EXPECT_EQ(db.pairs.back().page, 7u);
  EXPECT_EQ(db.pairs.back().bucket, 2u);
}

struct Damage {
  const char* name;
  std::function<void(Fixture&)> apply;
  // Out of the 47 pairs of the undamaged fixture.
  std::size_t pairs;  // pairs still read
  std::size_t unreadable_pages;
  std::size_t unreadable_pairs;
  const char* problem;  // a problem line holds this
};
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamageTest : public testing::TestWithParam<Damage> {};

TEST_P(DamageTest, SkipsCountsAndNamesTheDamage) {
  const Damage& d = GetParam();
  Fixture f;
  d.apply(f);
  const DbHash db = read_db_hash(f.file);
  // Damage behind a usable header is never an error of the whole file.
  EXPECT_EQ(db.error, DbHashError::kNone);
  EXPECT_EQ(db.pairs.size(), d.pairs);
  EXPECT_EQ(db.unreadable_pages, d.unreadable_pages);
  EXPECT_EQ(db.unreadable_pairs, d.unreadable_pairs);
  // Searched for as a part, because one damage can lead to further lines, such as a header count
  // that no longer matches.
  EXPECT_NE(problems(db).find(d.problem), std::string::npos) << problems(db);
  // Bucket 1 lies apart from every damage.
  const std::vector<std::string> pairs = listed(db);
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), "one=pair"), pairs.end());
}

// The counts follow from the fixture. A chain cut after page 5 loses the 9 pairs of page 6: 47 - 9
// = 38. A broken entry table on page 5 loses its 18 pairs and the way to page 6: 47 - 27 = 20. On
// page 1 a bad key offset costs one pair, but a bad data offset costs that pair and the 16 behind
// it, while the chain is still followed: 47 - 17 = 30. Pairs on pages that are never reached are
// not counted as unreadable. Link 4120 means page 4 + (4120 - 4096) = 28.
const Damage kDamages[] = {
    {"a chain that loops back to its own page",
     [](Fixture& f) { f.set(5, 37, 4097); }, 38, 0, 0,
     "page 5: linked to a second time (from page 5)"},
    {"a chain that runs into the next bucket's page",  // split 0, page 1
     [](Fixture& f) { f.set(5, 37, 1); }, 38, 0, 0,
     "page 2: holds a bucket but was read before"},
    {"a link past the end of the file", [](Fixture& f) { f.set(5, 37, 4120); },
     38, 0, 0, "page 5: links to page 28, past the end of the file"},
    {"an overflow address of page 0 in its split point",
     [](Fixture& f) { f.set(5, 37, 4096); }, 38, 0, 0,
     "page 5: overflow address 4096 names no page"},
    {"a link to the free-page bitmap",
     [](Fixture& f) {
       // Address 4097 is page 5, so 4098 is page 6: the header now claims as a bitmap the very
       // page that page 5 links to.
       f.file[196] = 4098 >> 8;  // bitmaps[0], big-endian
       f.file[197] = 4098 & 0xFF;
     },
     38, 0, 0, "page 5: links to page 6, a free-page bitmap"},
    {"an entry table larger than the page",
     [](Fixture& f) { f.set(5, 0, 300); }, 20, 1, 0,
     "page 5: entry table of 300 words does not fit"},
    {"an odd entry count", [](Fixture& f) { f.set(6, 0, 17); }, 38, 1, 0,
     "page 6: entry table of 17 words"},
    {"a key offset past the room of its key",
     [](Fixture& f) { f.set(1, 3, 511); }, 46, 0, 1,
     "page 1: entry offsets out of order"},
    {"a data offset inside the entry table: the rest of the page is lost",
     [](Fixture& f) { f.set(1, 4, 10); }, 30, 0, 17,
     "page 1: entry offsets out of order"},
    {"a big pair's marker after other entries",
     [](Fixture& f) { f.set(1, 4, 2); }, 30, 0, 17,
     "page 1: a big pair's marker after other entries"},
    {"a big pair whose next piece is past the end",
     [](Fixture& f) { f.set(7, 3, 4130); }, 46, 0, 1,
     "page 7: big pair from page 7 broken: the next piece is lost"},
    {"a big pair's piece offset out of range",
     [](Fixture& f) { f.set(8, 1, 5); }, 46, 0, 1,
     "page 8: big pair from page 7 broken: piece offset out of range"},
    {"a big pair's data offset behind its key piece",
     [](Fixture& f) { f.set(8, 4, 400); }, 46, 0, 1,
     "page 8: big pair from page 7 broken: data offset out of range"},
    {"a big key that breaks off", [](Fixture& f) { f.set(8, 2, 9); }, 46, 0, 1,
     "page 8: big pair from page 7 broken: the key breaks off"},
    {"the file cut inside the last page",
     [](Fixture& f) { f.file.resize(9 * 512 + 100); }, 46, 0, 1,
     "page 9: cut short by the end of the file"},
    {"the file cut at a page boundary",
     [](Fixture& f) { f.file.resize(std::size_t{9} * 512); }, 46, 0, 1,
     "page 8: links to page 9, past the end of the file"},
    {"the file cut after page 5",
     [](Fixture& f) { f.file.resize(std::size_t{6} * 512); }, 37, 0, 0,
     "header: counts 47 pairs, the pages hold 37"},
};

INSTANTIATE_TEST_SUITE_P(OneDamageEach, DamageTest,
                         testing::ValuesIn(kDamages));

TEST(DbHashTest, BucketsPastTheEndOfTheFileAreEmpty) {
  Fixture f;
  // The field is big-endian at offset 40 and its upper two bytes are already 0, so these two make
  // 0x03E8 = 1000. Unlike a link past the end, a bucket page past the end adds no problem line.
  f.file[40 + 2] = 0x03;  // max_bucket 1000: pages never written
  f.file[40 + 3] = 0xE8;
  const DbHash db = read_db_hash(f.file);
  EXPECT_EQ(db.pairs.size(), 47u);
  EXPECT_EQ(problems(db), "");
}

TEST(DbHashTest, UnusableHeaders) {
  struct Case {
    const char* name;
    std::size_t at;  // a big-endian field of the header
    std::uint32_t value;
    DbHashError error;
    const char* problem;
  };
  // Each case spoils one field of a sound header. Shift 10 is wrong because the page size is still
  // 512, which is 1 << 9; the highest bucket is read as a signed number, so 0x80000000 comes out
  // negative.
  const Case cases[] = {
      {"magic", 0, 0x061562, DbHashError::kNotDbHash, "no DB 1.85 hash"},
      {"version", 4, 1, DbHashError::kNotDbHash, "no DB 1.85 hash"},
      {"byte order", 8, 3412, DbHashError::kBadHeader, "byte order 3412"},
      {"page size", 12, 1000, DbHashError::kBadHeader, "page size 1000"},
      {"page shift", 16, 10, DbHashError::kBadHeader, "(shift 10)"},
      {"header pages", 60, 0, DbHashError::kBadHeader, "header pages 0"},
      {"highest bucket", 40, 0x80000000, DbHashError::kBadHeader,
       "highest bucket -2147483648"},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (std::size_t i = 0; i < 4; ++i) {
      // Highest byte first: 1000 is written as 00 00 03 E8.
      f.file[c.at + i] = static_cast<unsigned char>(c.value >> (24 - 8 * i));
    }
    const DbHash db = read_db_hash(f.file);
    EXPECT_EQ(db.error, c.error) << c.name;
    EXPECT_TRUE(db.pairs.empty()) << c.name;
    EXPECT_NE(problems(db).find(c.problem), std::string::npos)
        << c.name << ": " << problems(db);
  }
  // Size and shift agree here, 1 << 5 = 32, so it is the lower limit on the page size that has to
  // refuse the file.
  Fixture small_pages;
  small_pages.file[12] = 0;  // page size 32
  small_pages.file[13] = 0;
  small_pages.file[14] = 0;
  small_pages.file[15] = 32;
  small_pages.file[19] = 5;
  EXPECT_EQ(read_db_hash(small_pages.file).error, DbHashError::kBadHeader);
  Fixture cut;
  // The magic and version survive the cut, so the length check is what stops the read.
  cut.file.resize(259);
  EXPECT_EQ(problems(read_db_hash(cut.file)),
            "header: the file ends inside the header\n");
}

// Any byte of the fixture's pages changed, one at a time: never a read
// outside the file (the sanitizer build checks), never more bytes in pairs
// than the file holds. A changed byte among the keys and data changes no
// structure: the same number of pairs, and only those on its page differ.
TEST(DbHashTest, EveryByteChanged) {
  const Fixture f;
  const DbHash clean = read_db_hash(f.file);
  const std::vector<std::string> clean_pairs = listed(clean);
  // Starts behind the header page, whose fields have tests of their own.
  for (std::size_t at = 512; at < f.file.size(); ++at) {
    const auto page = static_cast<std::uint32_t>(at / 512);
    // The table is the count word, the words it counts and two more for the free space: on page 6,
    // 18 + 3 = 21 words or 42 bytes. The count comes from the undamaged file.
    const std::uint32_t words = f.builder.get_word(f.file, page, 0) + 3u;
    const bool in_table = at % 512 < std::size_t{2} * words;
    for (int flip : {0x01, 0x80, 0xFF}) {
      DbBytes file = f.file;
      file[at] = static_cast<unsigned char>(file[at] ^ flip);
      const DbHash db = read_db_hash(file);
      std::size_t bytes = 0;
      for (const DbPair& p : db.pairs) bytes += p.key.size() + p.value.size();
      // Holds even where a changed link makes a loop, since no page is read twice.
      ASSERT_LE(bytes, file.size()) << at;
      // A changed table may rightly lose pairs, so only the bound above applies to it.
      if (in_table) continue;
      ASSERT_EQ(db.pairs.size(), clean.pairs.size()) << at;
      ASSERT_EQ(db.unreadable_pages + db.unreadable_pairs, 0u) << at;
      const std::vector<std::string> pairs = listed(db);
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The big pair is listed under page 7 but its bytes run on to page 9, so a change on any
        // of these pages may show in it.
        const bool on_page = clean.pairs[i].page == page ||
                             (clean.pairs[i].page == 7 && page >= 7);
        if (!on_page) {
          ASSERT_EQ(pairs[i], clean_pairs[i]) << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veska::index
