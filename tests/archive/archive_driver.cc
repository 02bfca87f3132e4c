// Test-only: writes a WARC file and/or a WACZ package with ArchiveWriter
// from files named in a manifest, for warcio and zipfile to read back
// (archive_oracle_test.py).
//
//   archive_driver WARC|- WACZ|- CREATED INDEX_PATH <manifest
//
// Each manifest line is tab-separated: URL, record number, date (seconds
// since 1970), content type ("-" for none), a file of HTTP headers ("-" for
// none), 1 for an HTML page else 0, the payload file. "-" for WARC or WACZ
// leaves that file out. Exit 1 with the errno of a failure on stderr.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "platform/fs.h"

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool read_all(const std::string& path, std::string& bytes) {
  veska::platform::BinaryFile file;
  if (!file.open_read(path)) return false;
  char buf[4096];
  std::int64_t n;
  while ((n = file.read(buf, sizeof buf)) > 0) {
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return n == 0;
}

int failed(const char* what, const veska::Status& s) {
  std::fprintf(stderr, "%s failed: code %d errno %d (%s)\n", what,
               static_cast<int>(s.code()), s.error_number(),
               std::strerror(s.error_number()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: archive_driver WARC|- WACZ|- CREATED INDEX_PATH\n");
    return 2;
  }
  const std::string warc = std::strcmp(argv[1], "-") == 0 ? "" : argv[1];
  const std::string wacz = std::strcmp(argv[2], "-") == 0 ? "" : argv[2];
  veska::archive::ArchiveInfo info;
  info.software = "veska test";
  info.created = std::strtoll(argv[3], nullptr, 10);
  info.index_path = argv[4];
  info.index_form = "text";
  veska::archive::ArchiveWriter writer;
  if (veska::Status s = writer.open(warc, wacz, info); !s.ok()) {
    return failed("open", s);
  }
  char line[8192];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::vector<std::string> f = split(text);
    if (f.size() != 7) {
      std::fprintf(stderr, "bad manifest line: %s\n", text.c_str());
      return 2;
    }
    std::string headers;
    if (f[4] != "-" && !read_all(f[4], headers)) {
      std::perror(f[4].c_str());
      return 2;
    }
    veska::platform::BinaryFile payload;
    veska::platform::FileInfo about;
    if (!payload.open_read(f[6]) || !payload.info(about)) {
      std::perror(f[6].c_str());
      return 2;
    }
    veska::archive::ArchiveRecord record;
    record.url = f[0];
    record.record_number = std::strtoull(f[1].c_str(), nullptr, 10);
    record.date = std::strtoll(f[2].c_str(), nullptr, 10);
    if (f[3] != "-") record.content_type = f[3];
    record.http_headers = headers;
    record.is_html = f[5] == "1";
    if (veska::Status s =
            writer.add(record, payload, static_cast<std::uint64_t>(about.size));
        !s.ok()) {
      return failed("add", s);
    }
  }
  if (veska::Status s = writer.commit(); !s.ok()) return failed("commit", s);
  return 0;
}
