// Test-only: writes a ZIP archive with ZipWriter from files, for Python's
// zipfile to read back (zip_oracle_test.py).
//
//   zip_driver OUT ZIP64_ABOVE ENTRY...
//
// ENTRY is "stream:NAME:FILE" (an entry of unknown size, FILE fed in pieces
// of 1000 bytes) or "whole:NAME:FILE" (all bytes at once); ZIP64_ABOVE is
// ZipWriter::Options::zip64_above, 0 for the default.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/zip_writer.h"
#include "platform/fs.h"

namespace {

bool read_all(const std::string& path, std::string& bytes) {
  veska::platform::BinaryFile file;
  if (!file.open_read(path)) return false;
  char buf[65536];
  std::int64_t n;
  while ((n = file.read(buf, sizeof buf)) > 0) {
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zip_driver OUT ZIP64_ABOVE ENTRY...\n");
    return 2;
  }
  veska::archive::ZipWriter::Options options;
  const unsigned long long above = std::strtoull(argv[2], nullptr, 10);
  if (above != 0) options.zip64_above = above;
  veska::platform::BinaryFile out;
  if (!out.open_write(argv[1])) {
    std::perror(argv[1]);
    return 1;
  }
  veska::archive::ZipWriter zip(out, options);
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::size_t colon1 = arg.find(':');
    const std::size_t colon2 = arg.find(':', colon1 + 1);
    if (colon1 == std::string_view::npos || colon2 == std::string_view::npos) {
      std::fprintf(stderr, "bad entry %s\n", argv[i]);
      return 2;
    }
    const std::string_view kind = arg.substr(0, colon1);
    const std::string_view name = arg.substr(colon1 + 1, colon2 - colon1 - 1);
    std::string bytes;
    if (!read_all(std::string(arg.substr(colon2 + 1)), bytes)) {
      std::perror(argv[i]);
      return 1;
    }
    veska::Status s;
    if (kind == "whole") {
      s = zip.add_entry(name, bytes);
    } else {
      s = zip.begin_entry(name);
      for (std::size_t at = 0; s.ok() && at < bytes.size(); at += 1000) {
        s = zip.write(std::string_view(bytes).substr(at, 1000));
      }
      if (s.ok()) s = zip.end_entry();
    }
    if (!s.ok()) {
      std::fprintf(stderr, "write failed: errno %d\n", s.error_number());
      return 1;
    }
  }
  if (!zip.finish().ok() || !out.close()) {
    std::perror("finish");
    return 1;
  }
  return 0;
}
