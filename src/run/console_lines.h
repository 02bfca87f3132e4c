// The lines a run prints on standard output for its records: refusals,
// files that could not be opened, and with PRTFLUG 1 two lines per file.
#ifndef VESKA_RUN_CONSOLE_LINES_H_
#define VESKA_RUN_CONSOLE_LINES_H_

#include "run/record_listener.h"

namespace veska::run {

class ConsoleLines : public RecordListener {
 public:
  explicit ConsoleLines(bool progress_lines)
      : progress_lines_(progress_lines) {}

  void refused(const RecordJob& job) override;
  void folder_failed(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;

 private:
  const bool progress_lines_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_CONSOLE_LINES_H_
