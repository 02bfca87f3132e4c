// Fuzzes the cache index walk up to the transfer: any bytes of a fat file
// give, without a crash, the records that a plain reading of the index gives
// (header dropped, pieces of 254, fields between runs of tabs).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "index/text_index.h"
#include "platform/dos_text.h"

namespace {

using veska::fuzz::check;

// The fields are views, not copies, so the text the records were read from must outlive them.
struct Expected {
  std::vector<std::string_view> fields;
  long line_number = 0;
};

// Pieces and lines are counted apart: a second line of 300 bytes comes as two pieces and gives two
// records, both with line number 2.
VESKA_REFERENCE std::vector<Expected> reference_records(std::string_view text) {
  std::vector<Expected> records;
  std::vector<std::string_view> pieces = veska::fuzz::dos_pieces(text);
  long line = 1;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    std::string_view piece = pieces[p];
    if (p > 0) {
      Expected record;
      record.line_number = line;
      std::string_view body = piece;
      if (body.back() == '\n') body.remove_suffix(1);
      std::size_t start = 0;
      // An empty stretch between tabs adds no field: "a", two tabs and "b" give the fields "a" and
      // "b". A blank line passes once, adds nothing and still becomes a record without fields.
      while (start <= body.size()) {
        std::size_t tab = body.find('\t', start);
        if (tab == std::string_view::npos) tab = body.size();
        if (tab > start)
          record.fields.push_back(body.substr(start, tab - start));
        start = tab + 1;
      }
      records.push_back(record);
    }
    // The count moves on after the record is made, so a piece that ends a line still bears that
    // line's number.
    if (piece.back() == '\n') ++line;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string raw = veska::fuzz::file_bytes(
      data[0], veska::fuzz::input_bytes(data, size, 1), 'x');
  veska::platform::TextReader in(raw);
  std::vector<veska::index::CacheRecord> got;
  veska::index::for_each_text_record(in,
                                     [&](veska::index::CacheRecord& record) {
                                       // The record is copied into the list, so the checks after
                                       // the walk don't depend on the walk's own object.
                                       got.push_back(record);
                                       return true;
                                     });

  // The walk reads the raw bytes through TextReader, while the reference splits a translation of
  // the same bytes made in one go.
  const std::string text = veska::fuzz::dos_translate(raw);
  const std::vector<Expected> want = reference_records(text);
  // Equal counts are also what makes want[i] valid in the loop below.
  check(got.size() == want.size(),
        "one record for every piece after the header",
        std::to_string(got.size()), std::to_string(want.size()));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const veska::index::CacheRecord& record = got[i];
    const Expected& expected = want[i];
    check(record.number == expected.line_number, "line numbers count lines",
          std::to_string(record.number), std::to_string(expected.line_number));
    // Fields beyond the fifth don't matter: six still make a complete record, four do not.
    const bool complete = expected.fields.size() >= 5;
    check(record.complete == complete, "complete exactly with five fields",
          record.url);
    // With fewer than five fields, fields[3] or fields[4] may not exist, so only the number and
    // the flag are compared.
    if (!complete) continue;
    check(record.cached_path == expected.fields[3], "field 4 is the path",
          record.cached_path, expected.fields[3]);
    check(record.url == expected.fields[4], "field 5 is the URL", record.url,
          expected.fields[4]);
    check(record.url.find_first_of("\t\n") == std::string::npos &&
              record.cached_path.find_first_of("\t\n") == std::string::npos,
          "fields hold no tab and no newline", record.url);
  }
  return 0;
}
