// The lines a run prints on standard output for its records: refusals,
// files that could not be opened, and with PRTFLUG 1 two lines per file.
#ifndef VESKA_RUN_CONSOLE_LINES_H_
#define VESKA_RUN_CONSOLE_LINES_H_

#include "run/record_listener.h"

namespace veska::run {

class ProgressLine;

class ConsoleLines : public RecordListener {
 public:
  // `progress`, when there is one, is cleared before each line.
  ConsoleLines(bool progress_lines, ProgressLine* progress)
      : progress_lines_(progress_lines), progress_(progress) {}

  void refused(const RecordJob& job) override;
  void folder_failed(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;

 private:
  // Makes room for a line on the terminal.
  void before_line() const;

  const bool progress_lines_;
  ProgressLine* progress_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_CONSOLE_LINES_H_
