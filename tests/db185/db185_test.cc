// The DB index reader against files that the original DB 1.85 library wrote
// (db185_write, which links libdb1): what the writer put in is what must
// come out, in the order libdb1's own sequential read gives; db_dump185 (the
// library's reader) cross-checks the pairs byte for byte. Then the same
// files cut short and with bytes changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/cache_db.h"
#include "index/db_hash.h"
#include "tests/temp_dir.h"

namespace veska::index {
namespace {

using Bytes = std::vector<unsigned char>;

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(at, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// What db185_write wrote and says a reader must find.
struct Written {
  Bytes file;
  std::size_t pairs = 0;
  bool seq_complete = false;
  std::vector<std::string> records;     // "ORDER\tACCESSED\t...\tURL", sorted
  std::vector<std::size_t> unreadable;  // their ORDER
  std::size_t bookkeeping = 0;
  std::size_t post = 0;
  std::size_t lost = 0;        // pairs libdb1's own get cannot find
  std::size_t extra_byte = 0;  // keys its sequential read gives a byte more
  std::string fat;
};

// A record as the manifest lists it.
std::string manifest_line(const DbRecord& r, bool with_order) {
  std::string line = with_order ? std::to_string(r.file_order) + "\t" : "";
  line += std::to_string(r.last_accessed) + "\t" + (r.post ? "1" : "0") + "\t" +
          std::to_string(r.version) + "\t" + (r.relative ? "1" : "0") + "\t" +
          (r.has_content_type ? "1" : "0") + "\t" + r.content_type + "\t" +
          r.file_name + "\t" + r.url;
  return line;
}

std::vector<std::string> lines_of(const CacheDb& db, bool with_order) {
  std::vector<std::string> out;
  for (const DbRecord& r : db.records) {
    out.push_back(manifest_line(r, with_order));
  }
  return out;
}

std::vector<std::string> without_order(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& l : in) out.push_back(l.substr(l.find('\t') + 1));
  return out;
}

class Db185Test : public testing_support::TempDirTest {
 protected:
  // Runs db185_write on `description`; fails the test when it fails.
  Written write(const std::string& description) {
    write_file("description", description);
    const std::string command =
        std::string(VESKA_DB185_WRITE) + " '" + path("description") + "' '" +
        path("index.db") + "' --fat '" + path("fat") +
        "' --fat-prefix cache/ > '" + path("manifest") + "'";
    Written w;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    if (status != 0) return w;
    const std::string index = read_file("index.db");
    w.file.assign(index.begin(), index.end());
    w.fat = read_file("fat");
    for (const std::string& line : split(read_file("manifest"), '\n')) {
      std::vector<std::string> f = split(line, '\t');
      if (f[0] == "pairs") w.pairs = std::stoul(f[1]);
      if (f[0] == "seq") w.seq_complete = f[2] == "complete";
      if (f[0] == "record") {
        w.records.push_back(line.substr(7));
        if (f[3] == "1") ++w.post;
      }
      if (f[0] == "unreadable") w.unreadable.push_back(std::stoul(f[1]));
      if (f[0] == "bookkeeping") ++w.bookkeeping;
      if (f[0] == "lost") ++w.lost;
      if (f[0] == "extra-byte") ++w.extra_byte;
    }
    return w;
  }

  // Every pair as db_dump185 prints it: key and value in hex, file order.
  std::vector<std::string> dumped() {
    const std::string command = std::string(VESKA_DB_DUMP185) + " '" +
                                path("index.db") + "' > '" + path("dump") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> out;
    bool body = false;
    for (const std::string& line : split(read_file("dump"), '\n')) {
      if (body && line != "DATA=END") out.push_back(line);
      if (line == "HEADER=END") body = true;
    }
    return out;
  }
};

std::string hex(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A description for db185_write: `records` objects of every kind, deleted
// and put again on the way when `deletes`, three bookkeeping keys.
struct Mix {
  std::uint32_t page = 4096;
  int lorder = 1234;
  int records = 1000;
  bool deletes = false;
  bool big = false;      // some URLs of 14 KB, some values of 25 KB
  int times = 0;         // last accessed from 0 to times-1 (0: unique)
  int broken_every = 0;  // every n-th record cut or without its NUL
  std::uint32_t seed = 1;
};

std::string describe(const Mix& mix) {
  std::mt19937 rng(mix.seed);
  auto next = [&] { return static_cast<std::uint32_t>(rng()); };
  auto pick = [&](std::uint32_t n) { return next() % n; };
  std::string out = "options\tpage=" + std::to_string(mix.page) +
                    "\tlorder=" + std::to_string(mix.lorder) + "\n";
  out += "pair\tkey=INT_DiskCacheSize\tvaluehex=00a00000\n";
  struct Live {
    std::string url, md5;
  };
  std::vector<Live> live;
  for (int i = 0; i < mix.records; ++i) {
    const bool https = pick(10) == 0;
    std::string url = std::string(https ? "https" : "http") + "://host" +
                      std::to_string(pick(20)) + ".example/dir" +
                      std::to_string(pick(7)) + "/page" + std::to_string(i) +
                      ".html";
    if (mix.big && pick(20) == 0) url += "?" + std::string(14000, 'q');
    const int version = 3 + static_cast<int>(pick(3));
    std::string line = "record\turl=" + url +
                       "\tversion=" + std::to_string(version) +
                       "\tlength=" + std::to_string(pick(100000));
    if (pick(50) != 0) {
      line += "\tfile=" + std::to_string(i % 32) + "/cache" +
              std::to_string(100000 + i);
    }
    if (pick(10) == 0) line += "\trelative=0";
    const char* types[] = {"text/html", "image/gif", "image/png", "", nullptr};
    if (const char* type = types[pick(5)])
      line += std::string("\ttype=") + type;
    const std::uint32_t accessed =
        mix.times > 0 ? pick(static_cast<std::uint32_t>(mix.times))
                      : 845216437u + static_cast<std::uint32_t>(i) * 7u;
    line += "\taccessed=" + std::to_string(accessed);
    std::string md5;
    if (pick(10) == 0) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", next(), next(),
                    next(), next());
      md5 = buffer;
      line += "\tmd5=" + md5;
    }
    if (https) {
      const std::string bytes = "30x" + std::to_string(100 + pick(1500));
      line += version == 5 ? "\tsecinfo=" + bytes
                           : "\tcipher=52433400\tcert=" + bytes;
    }
    if (mix.big && pick(20) == 0) line += "\tpad=25000";
    if (version == 5) line += "\tservices=http://services.example/";
    if (mix.broken_every > 0 && i % mix.broken_every == 3) {
      line += pick(2) == 0 ? "\tcut=60" : "\tnonul=1";
    }
    out += line + "\n";
    live.push_back({url, md5});
    if (mix.deletes && pick(5) < 2) {
      // Delete one of those put so far.
      const std::size_t gone = pick(static_cast<std::uint32_t>(live.size()));
      out += "delete\turl=" + live[gone].url +
             (live[gone].md5.empty() ? "" : "\tmd5=" + live[gone].md5) + "\n";
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(gone));
    }
  }
  out += "pair\tkey=INT_DiskCacheNumber\tvaluehex=2a000000\n";
  out +=
      "pair\tkey=INT_ExternalCacheNameString\t"
      "value=Netscape Internal Disk Cache\n";
  return out;
}

// The reader returns what the writer put in; in libdb1's order when its
// sequential read could give one.
void expect_same(const Written& w, const CacheDb& db) {
  EXPECT_EQ(db.error, DbHashError::kNone);
  if (w.seq_complete) {
    EXPECT_EQ(lines_of(db, true), w.records);
  } else {
    EXPECT_EQ(lines_of(db, false), without_order(w.records));
  }
  EXPECT_EQ(db.bookkeeping, w.bookkeeping);
  EXPECT_EQ(db.post_records, w.post);
  EXPECT_EQ(db.unreadable_records, w.unreadable.size());
  EXPECT_EQ(db.unreadable_pages + db.unreadable_pairs, 0u);
  EXPECT_EQ(db.records.size() + db.bookkeeping + db.unreadable_records,
            w.pairs);
}

struct Layout {
  std::uint32_t page;
  int lorder;
};
void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.page << " lorder " << l.lorder;
}

class Db185LayoutTest : public Db185Test,
                        public testing::WithParamInterface<Layout> {};

// Thousands of records of versions 3, 4 and 5, POST keys, https records
// with certificate bytes, bookkeeping keys, and many deletes.
TEST_P(Db185LayoutTest, ManyRecordsWithDeletes) {
  const Layout l = GetParam();
  const Written w = write(describe(
      {.page = l.page, .lorder = l.lorder, .records = 4000, .deletes = true}));
  ASSERT_GT(w.records.size(), 2000u);
  ASSERT_GT(w.post, 100u);
  const CacheDb db = read_cache_db(w.file);
  expect_same(w, db);
  EXPECT_TRUE(db.unreadable.empty()) << db.unreadable.front();
}

// Keys and values larger than a page, big pairs deleted and others put
// after them.
TEST_P(Db185LayoutTest, KeysAndValuesLargerThanAPage) {
  const Layout l = GetParam();
  const Written w = write(describe({.page = l.page,
                                    .lorder = l.lorder,
                                    .records = 600,
                                    .deletes = true,
                                    .big = true,
                                    .seed = 2}));
  const CacheDb db = read_cache_db(w.file);
  expect_same(w, db);
  std::size_t long_urls = 0;
  for (const DbRecord& r : db.records) long_urls += r.url.size() > 14000;
  EXPECT_GT(long_urls, 10u);
}

// Where a big pair was deleted, libdb1 puts the next key one byte short of
// the page end: its own get no longer finds that key, and its sequential
// read gives it with one byte more. The reader still finds every record.
TEST_P(Db185LayoutTest, KeysPutWhereABigPairWasDeleted) {
  const Layout l = GetParam();
  std::string d = "options\tpage=" + std::to_string(l.page) +
                  "\tlorder=" + std::to_string(l.lorder) + "\n";
  const std::string cert = "\tcert=30x" + std::to_string(l.page + 1000);
  for (int i = 0; i < 4; ++i) {
    d += "record\turl=http://big" + std::to_string(i) + "/\tfile=b" + cert +
         "\n";
  }
  for (int i = 0; i < 4; ++i) {
    d += "delete\turl=http://big" + std::to_string(i) + "/\n";
  }
  for (int i = 0; i < 40; ++i) {
    d += "record\turl=http://small" + std::to_string(i) + "/\tfile=s" +
         std::to_string(i) + "\taccessed=" + std::to_string(i) + "\n";
  }
  const Written w = write(d);
  ASSERT_EQ(w.records.size(), 40u);
  EXPECT_GT(w.lost, 0u);
  EXPECT_EQ(w.extra_byte, w.lost);
  expect_same(w, read_cache_db(w.file));
}

INSTANTIATE_TEST_SUITE_P(PagesAndByteOrders, Db185LayoutTest,
                         testing::Values(Layout{4096, 1234}, Layout{4096, 4321},
                                         Layout{16384, 1234},
                                         Layout{16384, 4321}));

// Records with the same last-accessed time keep the file order, which is
// libdb1's own sequential order; the pairs are db_dump185's byte for byte,
// and the fat lists the same objects in the same order.
TEST_F(Db185Test, TiesKeepTheFileOrder) {
  const Written w = write(describe({.records = 800, .times = 4, .seed = 3}));
  ASSERT_TRUE(w.seq_complete);
  const CacheDb db = read_cache_db(w.file);
  expect_same(w, db);

  std::vector<std::string> pairs;
  for (const DbPair& p : read_db_hash(w.file).pairs) {
    pairs.push_back(hex(p.key));
    pairs.push_back(hex(p.value));
  }
  EXPECT_EQ(pairs, dumped());

  std::vector<std::string> fat = split(w.fat, '\n');
  ASSERT_FALSE(fat.empty());
  fat.erase(fat.begin());  // the header line
  std::vector<std::string> want;
  for (const DbRecord& r : db.records) {
    if (r.file_name.empty()) continue;  // a record without a file
    want.push_back((r.relative ? "cache/" : "") + r.file_name + "\t" + r.url);
  }
  std::vector<std::string> got;
  for (const std::string& line : fat) {
    std::vector<std::string> f = split(line, '\t');
    ASSERT_GE(f.size(), 5u) << line;
    got.push_back(f[3] + "\t" + f[4]);
  }
  EXPECT_EQ(got, want);
}

TEST_F(Db185Test, BrokenRecordsAreListedByTheirPosition) {
  const Written w =
      write(describe({.records = 300, .broken_every = 25, .seed = 4}));
  ASSERT_TRUE(w.seq_complete);
  ASSERT_EQ(w.unreadable.size(), 12u);
  const CacheDb db = read_cache_db(w.file);
  expect_same(w, db);
  std::set<std::size_t> listed;
  for (const std::string& line : db.unreadable) {
    ASSERT_EQ(line.rfind("record ", 0), 0u) << line;
    listed.insert(std::stoul(line.substr(7)));
  }
  EXPECT_EQ(listed,
            std::set<std::size_t>(w.unreadable.begin(), w.unreadable.end()));
}

std::vector<std::string> pair_list(const DbHash& db) {
  std::vector<std::string> out;
  for (const DbPair& p : db.pairs)
    out.push_back(hex(p.key) + "=" + hex(p.value));
  return out;
}

// A file cut at a page boundary reads as the whole file with those pages
// zero (never written), as the library reads it; cut inside a page, it
// gives only pairs of the whole file, and says so.
TEST_F(Db185Test, TruncatedFiles) {
  const Written w = write(describe({.records = 2000, .seed = 5}));
  const std::size_t page = 4096;
  const std::size_t pages = w.file.size() / page;
  ASSERT_GT(pages, 20u);
  const std::vector<std::string> whole = pair_list(read_db_hash(w.file));
  const std::set<std::string> whole_set(whole.begin(), whole.end());
  for (std::size_t keep : {pages / 4, pages / 2, pages - 1}) {
    Bytes cut(w.file.begin(),
              w.file.begin() + static_cast<std::ptrdiff_t>(keep * page));
    Bytes zeroed = w.file;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(keep * page),
              zeroed.end(), 0);
    const DbHash got = read_db_hash(cut);
    EXPECT_EQ(pair_list(got), pair_list(read_db_hash(zeroed))) << keep;
    EXPECT_FALSE(got.problems.empty()) << keep;

    cut.resize(cut.size() + 1000);  // the same, with part of the next page
    std::copy(w.file.begin() + static_cast<std::ptrdiff_t>(keep * page),
              w.file.begin() + static_cast<std::ptrdiff_t>(keep * page + 1000),
              cut.begin() + static_cast<std::ptrdiff_t>(keep * page));
    const DbHash part = read_db_hash(cut);
    for (const std::string& p : pair_list(part)) {
      EXPECT_TRUE(whole_set.count(p)) << keep << ": " << p.substr(0, 80);
    }
    const std::string cut_short =
        "page " + std::to_string(keep) + ": cut short by the end of the file";
    EXPECT_NE(std::find(part.problems.begin(), part.problems.end(), cut_short),
              part.problems.end())
        << keep;
    EXPECT_GE(part.pairs.size(), got.pairs.size());
  }
  const Bytes header(w.file.begin(), w.file.begin() + 200);
  EXPECT_EQ(read_cache_db(header).error, DbHashError::kBadHeader);
  const Bytes start(w.file.begin(), w.file.begin() + 6);
  EXPECT_EQ(read_cache_db(start).error, DbHashError::kNotDbHash);
}

// One byte changed in one page at a time, among the entry words and among
// the keys and data: never a read outside the file (the sanitizer build
// checks), and every pair of the other buckets still read. Then one changed
// byte in every page at once.
TEST_F(Db185Test, AByteChangedInEveryPage) {
  const Written w = write(describe({.records = 1500, .seed = 6}));
  const std::size_t page = 4096;
  const DbHash clean = read_db_hash(w.file);
  ASSERT_TRUE(clean.problems.empty());
  const std::size_t pages = w.file.size() / page;
  std::vector<std::uint32_t> page_bucket(pages, UINT32_MAX);
  for (const DbPair& p : clean.pairs) page_bucket[p.page] = p.bucket;
  Bytes everywhere = w.file;
  for (std::size_t n = 1; n < pages; ++n) {
    for (std::size_t at :
         {n * page + 2 + (n * 7) % 40, n * page + page - 1 - (n * 37) % 2000}) {
      Bytes file = w.file;
      file[at] = static_cast<unsigned char>(file[at] ^ 0x5A);
      everywhere[at] = file[at];
      const DbHash db = read_db_hash(file);
      const std::vector<std::string> got = pair_list(db);
      const std::set<std::string> found(got.begin(), got.end());
      for (const DbPair& p : clean.pairs) {
        if (p.bucket == page_bucket[n]) continue;
        ASSERT_TRUE(found.count(hex(p.key) + "=" + hex(p.value)))
            << "byte " << at << " lost a pair of bucket " << p.bucket;
      }
      const CacheDb records = read_cache_db(file);
      EXPECT_EQ(records.records.size() + records.bookkeeping +
                    records.unreadable_records,
                db.pairs.size());
    }
  }
  const CacheDb db = read_cache_db(everywhere);
  EXPECT_EQ(db.error, DbHashError::kNone);
  EXPECT_FALSE(db.unreadable.empty());
  EXPECT_GT(db.records.size(), 0u);
}

}  // namespace
}  // namespace veska::index
