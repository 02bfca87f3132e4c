// The text index reader.
#include "index/text_index.h"

#include <algorithm>
#include <string>
#include <utility>

#include "naming/ascii.h"
#include "platform/clock.h"

namespace veska::index {

// Reads a tab-separated text index as a stream of cache records. open_text_index builds a reader
// over the bytes already taken from the file plus the rest of it; for_each then pulls pieces of
// text, has split_record cut each into one shared record, and hands that to the sink until the
// sink returns false or the input ends. for_each closes the reader when it finishes. visit_time
// stands apart from this path: it turns the text of a date field into seconds.
void split_record(std::string_view line, CacheRecord& record) {
  record.cached_path.clear();
  record.url.clear();
  record.visited.clear();
  record.content_type.clear();
  record.complete = false;
  // Left in place, the newline would become part of the last field on the line.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  int field = 0;
  std::size_t i = 0;
  while (field < 6) {
    // Skipping the whole run means an empty field can't be seen: "a\t\tb" gives fields 1 and 2,
    // not 1 and 3.
    i = line.find_first_not_of('\t', i);
    if (i == std::string_view::npos) break;
    std::size_t end = line.find('\t', i);
    if (end == std::string_view::npos) end = line.size();
    ++field;
    if (field == 2) record.visited.assign(line.substr(i, end - i));
    if (field == 4) record.cached_path.assign(line.substr(i, end - i));
    if (field == 5) record.url.assign(line.substr(i, end - i));
    if (field == 6) record.content_type.assign(line.substr(i, end - i));
    i = end;
  }
  // Five fields are enough because the content type is optional; anything after the sixth is
  // ignored.
  record.complete = field >= 5;
}

std::optional<std::int64_t> visit_time(std::string_view field) {
  static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR",
                                                 "MAY", "JUN", "JUL", "AUG",
                                                 "SEP", "OCT", "NOV", "DEC"};
  std::size_t at = 0;
  auto number = [&field, &at](std::size_t max_digits) -> std::optional<int> {
    int value = 0;
    std::size_t digits = 0;
    // As unsigned, a byte below '0' wraps to a huge value, so one comparison rejects both sides of
    // the digit range.
    while (at < field.size() && digits < max_digits &&
           static_cast<unsigned>(static_cast<unsigned char>(field[at]) - '0') <
               10u) {
      value = value * 10 + (field[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  };
  auto expect = [&field, &at](char c) {
    if (at >= field.size() || field[at] != c) return false;
    ++at;
    return true;
  };
  const std::optional<int> day = number(2);
  // The length test runs after expect has moved past the "-", so the three letters of the month
  // are sure to exist.
  if (!day || !expect('-') || field.size() < at + 3) return std::nullopt;
  const std::string month_name = naming::ascii_upper(field.substr(at, 3));
  at += 3;
  int month = 0;
  while (month < 12 && kMonths[month] != month_name) ++month;
  if (month == 12 || !expect('-')) return std::nullopt;
  const std::optional<int> year = number(2);
  if (!year || !expect(' ')) return std::nullopt;
  const std::optional<int> hour = number(2);
  if (!hour || !expect(':')) return std::nullopt;
  const std::optional<int> minute = number(2);
  // Text left after the minute, such as ":30", makes the whole field invalid.
  if (!minute || at != field.size()) return std::nullopt;
  // 95 becomes 1995 and 5 becomes 2005; `month` is an index from 0, so OCT (9) is passed as 10.
  return platform::local_time_seconds(*year >= 70 ? 1900 + *year : 2000 + *year,
                                      month + 1, *day, *hour, *minute, 0);
}

void for_each_text_record(platform::TextReader& in, const RecordSink& sink) {
  std::string piece;
  long line = 1;
  if (!in.read_piece(piece)) return;
  // Only a piece ending in a newline advances the count, so pieces of one long line share its
  // number. The first record after a complete header is number 2.
  if (!piece.empty() && piece.back() == '\n') ++line;
  // Reused for every piece, so a sink that wants to keep a record needs its own copy.
  CacheRecord record;
  while (in.read_piece(piece)) {
    record.number = line;
    if (!piece.empty() && piece.back() == '\n') ++line;
    split_record(piece, record);
    if (!sink(record)) return;
  }
}

namespace {

class TextIndex : public IndexReader {
 public:
  explicit TextIndex(IndexSource& source) {
    std::span<unsigned char> buffer = reader_.raw_buffer();
    // The head was already read from the file, so it goes back in front of what the file still
    // holds; it must fit in the raw buffer.
    std::copy(source.head.begin(), source.head.end(), buffer.begin());
    reader_.open(std::move(source.file), source.head.size());
  }

  // A read error ends the records like the end of the file, so that the
  // pages converted so far still reach the hostlist; it is told after that.
  Status for_each(const RecordSink& sink) override {
    for_each_text_record(reader_, sink);
    // Both error values are taken before close, so the status doesn't depend on what close leaves
    // behind.
    const bool failed = reader_.failed();
    const int error_number = reader_.error_number();
    reader_.close();
    return failed ? Status::fatal(FatalCode::kRead, error_number)
                  : Status::done();
  }

 private:
  platform::TextReader reader_;
};

}  // namespace

Status open_text_index(IndexSource& source,
                       std::unique_ptr<IndexReader>& reader) {
  reader = std::make_unique<TextIndex>(source);
  return Status::done();
}

}  // namespace veska::index
