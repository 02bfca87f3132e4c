// The progress line.
#include "run/progress_line.h"

#include <filesystem>
#include <system_error>

#include "run/transfer_record.h"

namespace veska::run {
namespace {

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(std::chrono::seconds time) {
  const auto total = time.count();
  const auto two = [](long long n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
  };
  // 3725 seconds give 1:02:05; the minutes need the % 60 because total / 60 is 62.
  if (total >= 3600) {
    return std::to_string(total / 3600) + ":" + two(total / 60 % 60) + ":" +
           two(total % 60);
  }
  return std::to_string(total / 60) + ":" + two(total % 60);
}

// "812 KB", "12.3 MB": bytes in the unit that keeps them short.
std::string size_text(std::uintmax_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < std::uintmax_t{1024} * 1024) {
    return std::to_string(bytes / 1024) + " KB";
  }
  // Multiplied before the division, which drops the rest: 12,900,000 bytes give 123 tenths, shown
  // as 12.3 MB.
  const std::uintmax_t tenths = bytes * 10 / (std::uintmax_t{1024} * 1024);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " MB";
}

}  // namespace

std::string ProgressLine::text(std::size_t done,
                               std::optional<std::size_t> total,
                               std::uintmax_t bytes, Clock::duration elapsed) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  std::string line = "veska: records " + std::to_string(done);
  if (total) line += " of " + std::to_string(*total);
  line += ", " + size_text(bytes) + ", " + clock_text(seconds) + " so far";
  // No estimate before the first record, which would divide by zero, nor past the total, where the
  // unsigned difference would wrap. 50 of 200 after 30 seconds gives 30 * 150 / 50 = 90, shown as
  // 1:30.
  if (total && done > 0 && done <= *total) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        elapsed * static_cast<double>(*total - done) /
        static_cast<double>(done));
    line += ", about " + clock_text(left) + " left";
  }
  return line;
}

void ProgressLine::refused(const RecordJob& /*job*/) {
  ++done_;
  step();
}

void ProgressLine::transferred(const RecordJob& job) {
  ++done_;
  if (!job.status.is_no_source()) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(job.output, error);
    // On failure file_size returns the largest value of its type, so the size counts only without
    // an error.
    if (!error) bytes_ += size;
  }
  step();
}

void ProgressLine::step() {
  const Clock::time_point now = Clock::now();
  // The first step draws at once; a step skipped here has still been counted and shows in the next
  // line drawn.
  if (drawn_at_ && now - *drawn_at_ < kProgressInterval) return;
  drawn_at_ = now;
  std::string line = text(done_, total_, bytes_, now - start_);
  // Blanks cover what a longer line before left.
  const std::size_t columns = line.size();
  // The length was taken before padding: 57 columns after 60 get 3 blanks and leave shown_ at 57.
  if (columns < shown_) line.append(shown_ - columns, ' ');
  shown_ = columns;
  std::fputc('\r', out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void ProgressLine::clear() {
  if (shown_ == 0) return;
  std::string blank = "\r";
  blank.append(shown_, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), out_);
  std::fflush(out_);
  // The next line then gets no padding, and a second clear() does nothing.
  shown_ = 0;
}

}  // namespace veska::run
