// The one self-updating line on a terminal while records are transferred:
// records done (of all, when the count is known), bytes written, the time
// so far and the time left.
#ifndef VESKA_RUN_PROGRESS_LINE_H_
#define VESKA_RUN_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "run/record_listener.h"

namespace veska::run {

// The line is drawn again at most this often: a clock read per record, no
// timer thread.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

class ProgressLine : public RecordListener {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `out` (standard error on a terminal).
  explicit ProgressLine(std::FILE* out) : out_(out), start_(Clock::now()) {}

  // The count of all records, when the index or the plan knows it.
  void set_total(std::size_t total) { total_ = total; }

  void refused(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;
  void folder_failed(const RecordJob& /*job*/) override { clear(); }
  void failed(const RecordJob& /*job*/) override { clear(); }

  // Takes the line off the terminal, so that the next line written starts
  // in its first column; it comes back with the next record.
  void clear();

  // The line's text for `done` records (of `total`, when known), `bytes`
  // written and `elapsed` since the start.
  static std::string text(std::size_t done, std::optional<std::size_t> total,
                          std::uintmax_t bytes, Clock::duration elapsed);

 private:
  void step();

  std::FILE* out_;
  Clock::time_point start_;
  std::optional<Clock::time_point> drawn_at_;
  std::optional<std::size_t> total_;
  std::size_t done_ = 0;
  std::uintmax_t bytes_ = 0;
  std::size_t shown_ = 0;  // columns the line takes on the terminal now
};

}  // namespace veska::run
#endif  // VESKA_RUN_PROGRESS_LINE_H_
