// Fuzzes the index.dat reader (Internet Explorer 4 to 9) on any bytes: it
// never reads outside the input (the sanitizers check); every record it
// returns is the URL record at its offset, on a block the bitmap marks
// allocated, its URL, file name and headers the bytes there as a plain
// reading finds them; the folder is the header's for its index or none;
// records are sorted by last access, ties in file order, and file order
// follows the offsets; redirect targets are URLs of records; the counts
// stay within the blocks of the file and the problem lines are capped. Of
// each record's headers, the archive's form is whole lines ending CR LF CR
// LF without the user line, and the media type holds no parameter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "index/ie_cache.h"

namespace {

using veska::fuzz::check;

VESKA_REFERENCE std::uint64_t le(const std::uint8_t* data, std::size_t at,
                                 std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    v |= std::uint64_t{data[at + i]} << (8 * i);
  }
  return v;
}

// The NUL-terminated text at `at` inside [begin, end), or false.
VESKA_REFERENCE bool text_at(const std::uint8_t* data, std::size_t begin,
                             std::size_t end, std::size_t at,
                             std::string& out) {
  out.clear();
  for (std::size_t i = begin + at; i < end; ++i) {
    if (data[i] == 0) return true;
    out.push_back(static_cast<char>(data[i]));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const unsigned char> file(data, size);
  const veska::index::IeCache cache = veska::index::read_ie_cache(file);
  check(cache.problems.size() <= veska::index::kMaxIeProblemLines + 1,
        "problem lines are capped");
  if (cache.error != veska::index::IeCacheError::kNone) {
    check(cache.records.empty() && cache.redirects.empty(),
          "an unreadable header gives nothing");
    return 0;
  }
  const bool v47 = cache.version == veska::index::IeVersion::kV47;
  const std::size_t blocks = size > 0x4000 ? (size - 0x4000) / 128 + 1 : 0;
  check(cache.records.size() + cache.redirects.size() + cache.leaked +
                cache.recovered <=
            blocks,
        "a record takes a block");
  check(cache.folders.size() <= 32, "room for 32 folders");

  for (std::size_t i = 0; i < cache.records.size(); ++i) {
    const veska::index::IeRecord& r = cache.records[i];
    const std::size_t at = r.offset;
    check(at >= 0x4000 && (at - 0x4000) % 128 == 0 && at + 128 <= size,
          "a record starts on a block of the file");
    const std::size_t block = (at - 0x4000) / 128;
    check(0x250 + block / 8 < 0x4000 &&
              (unsigned{data[0x250 + block / 8]} >> (block % 8) & 1U) != 0,
          "a record's block is allocated");
    check(le(data, at, 4) == 0x204C5255, "a record is a URL record");
    const std::size_t end = at + 128 * le(data, at + 4, 4);
    check(end <= size, "a record lies inside the file");
    const std::size_t shift = v47 ? 4 : 0;
    std::string url, name;
    check(text_at(data, at, end, le(data, at + 52 + shift, 4), url) &&
              url == r.url && !url.empty(),
          "the URL is the text at its offset", r.url, url);
    const std::size_t name_at = le(data, at + 60 + shift, 4);
    check(name_at == 0
              ? r.file_name.empty()
              : text_at(data, at, end, name_at, name) && name == r.file_name,
          "the file name is the text at its offset", r.file_name, name);
    check(r.file_name.find_first_of("/\\") == std::string::npos &&
              r.file_name != "..",
          "a file name names no path", r.file_name);
    const std::size_t headers_at = le(data, at + 68 + shift, 4);
    const std::size_t headers_size = le(data, at + 72 + shift, 4);
    const std::string headers =
        headers_at == 0 || headers_size == 0
            ? std::string()
            : std::string(data + at + headers_at,
                          data + at + headers_at + headers_size);
    check(headers == r.headers, "the headers are the bytes at their offset");
    const std::string response = veska::index::ie_response_headers(headers);
    check(
        response.empty() || (response.ends_with("\r\n\r\n") &&
                             response.find('\0') == std::string::npos &&
                             !response.starts_with("~U:") &&
                             response.find("\n~U:") == std::string::npos &&
                             response.find("\r\n\r\n") == response.size() - 4),
        "response headers: lines, CR LF CR LF once at the end, no user line",
        response);
    const veska::index::IeContentType type =
        veska::index::ie_content_type(headers);
    check(type.present || (type.type.empty() && type.charset.empty()),
          "no content type, no text");
    check(
        type.type.find_first_of(std::string(";\r\n\0", 4)) == std::string::npos,
        "a media type without parameters or line ends", type.type);
    check(r.folder_index == data[at + 56 + shift], "the folder index");
    check(r.folder_index < cache.folders.size()
              ? r.folder == cache.folders[r.folder_index]
              : r.folder.empty(),
          "the folder is the header's for the index", r.folder);
    const std::uint64_t accessed = le(data, at + 16, 8);
    check(r.last_accessed ==
              static_cast<std::int64_t>(accessed / 10000000) - 11644473600,
          "last accessed in seconds since 1970");
    if (i > 0) {
      const veska::index::IeRecord& before = cache.records[i - 1];
      const std::uint64_t was = le(data, before.offset + 16, 8);
      check(was < accessed ||
                (was == accessed && before.file_order < r.file_order),
            "oldest first, ties in file order");
    }
  }
  // File order and offsets agree.
  std::vector<std::pair<std::size_t, std::size_t>> by_order;
  for (const veska::index::IeRecord& r : cache.records) {
    by_order.emplace_back(r.file_order, r.offset);
  }
  std::sort(by_order.begin(), by_order.end());
  for (std::size_t i = 1; i < by_order.size(); ++i) {
    check(by_order[i - 1].first < by_order[i].first &&
              by_order[i - 1].second < by_order[i].second,
          "file order follows the offsets");
  }
  for (const veska::index::IeRedirect& r : cache.redirects) {
    check(r.target.empty() ||
              std::any_of(cache.records.begin(), cache.records.end(),
                          [&](const veska::index::IeRecord& record) {
                            return record.url == r.target;
                          }),
          "a redirect's target is a record's URL", r.target);
  }
  check(cache.history_records <= cache.records.size() &&
            cache.history == (cache.history_records > 0 &&
                              cache.history_records * 2 > cache.records.size()),
        "history when most URLs carry its prefix");
  return 0;
}
