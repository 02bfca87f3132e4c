// The index.dat reader for the oracle test (ie_oracle_test.py): prints what
// read_ie_cache reads from a file as JSON, and writes the test's fixtures
// with our own writer, so that libmsiecf reads the same files.
//
//   ie_dump read FILE    the reading, JSON on standard output
//   ie_dump write DIR    the fixtures, and DIR/manifest.json naming for each
//                        damaged file its intact one and the records lost
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "index/ie_cache.h"
#include "tests/ie_cache_builder.h"

namespace {

using veska::testing_support::ie_filetime;
using veska::testing_support::ie_put32;
using veska::testing_support::IeBytes;
using veska::testing_support::IeCacheBuilder;
using veska::testing_support::IeUrl;

// A JSON string of bytes: each byte one code point (U+0000 to U+00FF).
std::string json(std::string_view bytes) {
  // Going through JSON escapes keeps the output pure ASCII even though cache text may hold
  // arbitrary bytes. A reader gets the bytes back by taking each code point as one byte.
  std::string out = "\"";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      // The escape takes six characters and a NUL, seven in all.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", b);
      out += hex;
    }
  }
  return out + "\"";
}

std::string json(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& s : list) {
    // Size 1 means only the bracket is there. Even an empty string adds its two quotes, so the
    // comma test holds for empty items too.
    out += (out.size() > 1 ? ", " : "") + json(s);
  }
  return out + "]";
}

bool read_file(const char* path, IeBytes& bytes) {
  // Binary mode, so that no line end is translated on Windows.
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(f);
  return true;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed after a short write too. It also flushes what is
  // still buffered, so its result counts as part of the write.
  return std::fclose(f) == 0 && ok;
}

int dump(const char* path) {
  IeBytes bytes;
  if (!read_file(path, bytes)) {
    std::fprintf(stderr, "ie_dump: can't read %s\n", path);
    return 1;
  }
  // An error found by the reader does not end the run: it goes into the JSON as a number and the
  // exit code stays 0. Exit code 1 is for a file that cannot be opened.
  const veska::index::IeCache cache = veska::index::read_ie_cache(bytes);
  std::string out =
      "{\"error\": " + std::to_string(static_cast<int>(cache.error)) +
      ", \"version\": " +
      json(cache.version == veska::index::IeVersion::kV47 ? "4.7" : "5.2") +
      ", \"folders\": " + json(cache.folders) + ",\n \"records\": [";
  for (std::size_t i = 0; i < cache.records.size(); ++i) {
    const veska::index::IeRecord& r = cache.records[i];
    // The std::string wrapper is needed because two plain literals cannot be joined with +.
    out += std::string(i > 0 ? ",\n  " : "\n  ") + "{\"url\": " + json(r.url) +
           ", \"file_name\": " + json(r.file_name) +
           ", \"folder\": " + json(r.folder) +
           ", \"folder_index\": " + std::to_string(r.folder_index) +
           ", \"last_modified\": " + std::to_string(r.last_modified) +
           ", \"last_accessed\": " + std::to_string(r.last_accessed) +
           ", \"file_size\": " + std::to_string(r.file_size) +
           ", \"headers\": " + json(r.headers) +
           ", \"offset\": " + std::to_string(r.offset) +
           ", \"file_order\": " + std::to_string(r.file_order) + "}";
  }
  out += "],\n \"redirects\": [";
  for (std::size_t i = 0; i < cache.redirects.size(); ++i) {
    const veska::index::IeRedirect& r = cache.redirects[i];
    out += std::string(i > 0 ? ", " : "") + "{\"url\": " + json(r.url) +
           ", \"target\": " + json(r.target) +
           ", \"offset\": " + std::to_string(r.offset) + "}";
  }
  out +=
      "],\n \"leaked\": " + std::to_string(cache.leaked) +
      ", \"recovered\": " + std::to_string(cache.recovered) +
      ", \"hash_tables\": " + std::to_string(cache.hash_tables) +
      ", \"history\": " + (cache.history ? "true" : "false") +
      ", \"unreadable_records\": " + std::to_string(cache.unreadable_records) +
      ",\n \"problems\": " + json(cache.problems) + "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

// 1 January 1998, 00:00 UTC, in seconds since 1970.
constexpr std::int64_t k1998 = 883612800;

IeUrl object(std::string url, std::string name, std::uint8_t folder,
             std::int64_t accessed, std::string content_type) {
  IeUrl u;
  u.url = std::move(url);
  u.file_name = std::move(name);
  u.folder_index = folder;
  // A day before the access, plus 1234567 ticks of 100 ns, or about 0.12 s.
  u.modified = ie_filetime(accessed - 86400) + 1234567;  // not on a second
  u.accessed = ie_filetime(accessed);
  u.file_size = 100 + u.url.size();
  if (!content_type.empty()) {
    u.headers = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
                "\r\nContent-Length: " + std::to_string(u.file_size) +
                "\r\n\r\n~U:anna\r\n";
    // The literals leave out their ending NUL, so it is added by hand and counts in the stored
    // header size.
    u.headers.push_back('\0');
  }
  return u;
}

// Everything a cache holds: pages and pictures over four folders, ties in
// access time, no file (0xFF, 0xFE, an index past the folders), redirects
// with and without a target, a leak, two records in free blocks, and a
// chain of hash tables.
IeCacheBuilder everything(bool v47) {
  // Four entries to a table: the 11 records that are not free ones need three tables.
  IeCacheBuilder b(v47, 4);
  for (const char* f : {"0A1B2C3D", "ZZ9PLURA", "Q1W2E3R4", "MNBVCXZ0"}) {
    b.add_folder(f);
  }
  // Records are numbered from 0 in the order of these calls, redirects, leaks and free ones
  // included. write_fixtures picks records by these numbers, so a call added or moved here shifts
  // them.
  const std::size_t home = b.add_url(object(
      "http://www.example.com/", "index[1].htm", 0, k1998 + 50, "text/html"));
  b.add_url(object("http://www.example.com/logo.gif", "logo[1].gif", 1,
                   k1998 + 10, "image/gif"));
  b.add_redirect("http://www.example.com", home);
  b.add_url(object("http://www.example.com/a/b.html", "b[1].htm", 2, k1998 + 10,
                   "text/html; charset=iso-8859-1"));
  b.add_free_url(object("http://www.example.com/old.html", "old[1].htm", 3,
                        k1998, "text/html"));
  b.add_url(object("http://www.example.com/form", "", 0xFF, k1998 + 70, ""));
  b.add_leak(object("http://www.example.com/stuck.swf", "stuck[1].swf", 3,
                    k1998, "application/x-shockwave-flash"));
  b.add_url(object("http://tea.example.org/pot.png", "pot[2].png", 3, k1998 + 5,
                   "image/png"));
  b.add_redirect("http://tea.example.org/lost", std::nullopt);
  // The folders are 0 to 3, so 7 names none of them.
  b.add_url(object("http://tea.example.org/x.txt", "x[1].txt", 7, k1998 + 90,
                   "text/plain"));
  b.add_url(object("http://tea.example.org/none", "", 0xFE, k1998 + 20, ""));
  b.add_free_url(object("http://tea.example.org/older.png", "older[1].png", 1,
                        k1998, "image/png"));
  IeUrl big = object("http://tea.example.org/big.html", "big[1].htm", 2,
                     k1998 + 30, "text/html");
  // The last 12 bytes are the blank line's CR LF, "~U:anna", CR LF and the NUL, so the new line
  // lands right after Content-Length. It brings the record to 933 bytes, or 8 blocks.
  big.headers.insert(big.headers.size() - 12,
                     "Server: " + std::string(700, 's') + "\r\n");
  b.add_url(big);
  return b;
}

int write_fixtures(const std::string& dir) {
  std::string manifest = "{";
  auto put = [&](const std::string& name, const IeBytes& bytes) {
    return write_file(
        dir + "/" + name,
        std::string_view(reinterpret_cast<const char*>(bytes.data()),
                         bytes.size()));
  };
  // A damaged copy of `intact` and the records the damage breaks.
  auto damaged = [&](const std::string& name, const IeBytes& bytes,
                     std::vector<std::size_t> lost) {
    std::string list;
    for (std::size_t at : lost) {
      list += (list.empty() ? "" : ", ") + std::to_string(at);
    }
    // Size 1 means only the opening brace is there, so the first entry gets no comma.
    manifest += std::string(manifest.size() > 1 ? ",\n " : "\n ") + "\"" +
                name + "\": {\"intact\": \"v52.dat\", \"lost\": [" + list +
                "]}";
    return put(name, bytes);
  };
  // From here on, the first failed write makes ok false and && skips the writes after it.
  bool ok = put("v52.dat", everything(false).build()) &&
            put("v47.dat", everything(true).build());

  IeCacheBuilder history;
  history.add_url(
      object("Visited: anna@http://www.example.com/", "", 0xFF, k1998, ""));
  history.add_url(object(":1998010119980102: anna@http://www.example.com/", "",
                         0xFF, k1998 + 1, ""));
  ok = ok && put("history.dat", history.build());

  // The same calls as for v52.dat give the same layout, so offsets asked of b hold for that file
  // and its damaged copies.
  const IeCacheBuilder b = everything(false);
  const IeBytes intact = b.build();
  // Records 0, 1, 3, 5, 7, 9, 10 and 12 are URL records of allocated blocks.
  IeBytes cut(intact.begin(),
              intact.begin() + static_cast<std::ptrdiff_t>(b.offset(12) + 300));
  // Record 12 is the last and 1024 bytes long. Keeping 300 of them cuts into its headers, which
  // start at 148, and leaves the other records whole.
  ok = ok && damaged("truncated.dat", cut, {b.offset(12)});
  IeBytes size = intact;
  // The field at 4 is the record's length in 128-byte blocks; this value reaches almost 2 GiB past
  // its start.
  ie_put32(size, b.offset(3) + 4, 0x00FFFFFF);
  ok = ok && damaged("size-past-end.dat", size, {b.offset(3)});
  IeBytes url_offset = intact;
  // In the 5.2 layout, 52 holds where the URL starts within the record, normally 104. Record 7 has
  // 256 bytes, so 0x1000 points well outside it.
  ie_put32(url_offset, b.offset(7) + 52, 0x1000);
  ok = ok && damaged("offset-past-record.dat", url_offset, {b.offset(7)});
  IeBytes loop = intact;
  // The field at 8 is the offset of the next table, 0 in the last one. The chain now runs 0, 1, 2,
  // 0; each table is still reached before it repeats, so no record is listed as lost.
  ie_put32(loop, b.table_offset(b.tables() - 1) + 8,
           static_cast<std::uint32_t>(b.table_offset(0)));
  ok = ok && damaged("hash-loop.dat", loop, {});
  manifest += "\n}\n";
  // Written last, and only if every fixture was written.
  ok = ok && write_file(dir + "/manifest.json", manifest);
  if (!ok) std::fprintf(stderr, "ie_dump: can't write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With any other number of arguments the mode stays empty, matches neither command and leads to
  // the usage text and exit code 2.
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode == "read") return dump(argv[2]);
  if (mode == "write") return write_fixtures(argv[2]);
  std::fputs("usage: ie_dump read FILE | ie_dump write DIR\n", stderr);
  return 2;
}
