// The text index reader.
#include "index/text_index.h"

#include <algorithm>
#include <string>
#include <utility>

namespace veska::index {

void split_record(std::string_view line, CacheRecord& record) {
  record.cached_path.clear();
  record.url.clear();
  record.content_type.clear();
  record.complete = false;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  int field = 0;
  std::size_t i = 0;
  while (field < 6) {
    i = line.find_first_not_of('\t', i);
    if (i == std::string_view::npos) break;
    std::size_t end = line.find('\t', i);
    if (end == std::string_view::npos) end = line.size();
    ++field;
    if (field == 4) record.cached_path.assign(line.substr(i, end - i));
    if (field == 5) record.url.assign(line.substr(i, end - i));
    if (field == 6) record.content_type.assign(line.substr(i, end - i));
    i = end;
  }
  record.complete = field >= 5;
}

void for_each_text_record(platform::TextReader& in, const RecordSink& sink) {
  std::string piece;
  long line = 1;
  if (!in.read_piece(piece)) return;
  if (!piece.empty() && piece.back() == '\n') ++line;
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
    std::copy(source.head.begin(), source.head.end(), buffer.begin());
    reader_.open(std::move(source.file), source.head.size());
  }

  // A read error ends the records like the end of the file, so that the
  // pages converted so far still reach the hostlist; it is told after that.
  Status for_each(const RecordSink& sink) override {
    for_each_text_record(reader_, sink);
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
