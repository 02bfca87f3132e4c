// The records' lines on standard output.
#include "run/console_lines.h"

#include <cstdio>
#include <string_view>

#include "run/progress_line.h"
#include "run/transfer_record.h"

namespace veska::run {
namespace {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_bracketed(std::string_view before, std::string_view text,
                     std::string_view after) {
  print(before);
  print(text);
  print(after);
}

}  // namespace

void ConsoleLines::before_line() const {
  if (progress_ == nullptr) return;
  progress_->clear();
}

void ConsoleLines::refused(const RecordJob& job) {
  if (job.placement.refusal.kind == RefusalKind::kSilent) return;
  before_line();
  print_bracketed("Not transferred [ ", job.record.url, " ]: ");
  print(job.placement.refusal.reason);
  print("\n");
}

void ConsoleLines::folder_failed(const RecordJob& job) {
  // The error line of the run follows on the same line.
  before_line();
  print_bracketed("[ ", job.failed_folder, " ] ");
}

void ConsoleLines::transferred(const RecordJob& job) {
  const Status& status = job.status;
  // A page broken off inside a tag is reported like a file that cannot be
  // opened, as it always was; the run report tells the two apart.
  if (status.is_no_source() || status.is_ended_inside_tag()) {
    before_line();
    print_bracketed("Can't open file for [ ", job.output, " ]\n");
  } else if (progress_lines_) {
    if (job.relocated) {
      print_bracketed("Found    [ ", job.record.cached_path, " ]\n");
      print_bracketed("   as    [ ", job.source, " ]\n");
    }
    print_bracketed(job.converted ? "Convert  [ " : "Copy     [ ", job.source,
                    " ]\n");
    print_bracketed("   to    [ ", job.output, " ]\n");
  }
}

}  // namespace veska::run
