// What the summary and the hints at the end of a run need to know of its
// records.
#ifndef VESKA_RUN_TALLY_H_
#define VESKA_RUN_TALLY_H_

#include <cstddef>
#include <string>

#include "platform/status.h"
#include "run/record_listener.h"

namespace veska::run {

struct RunTally : RecordListener {
  std::size_t read = 0;             // records of the index
  std::size_t converted = 0;        // pages converted
  std::size_t copied = 0;           // files copied
  std::size_t not_transferred = 0;  // records refused
  std::size_t records = 0;          // records whose file was looked for
  std::size_t not_opened = 0;       // cached files that could not be opened
  std::string first_not_opened;     // the first of them, as the index gives it
  bool a_failed_path_exists = false;  // one of them is there, but unreadable
  std::string failed_output;  // the local file whose writing ended the run
  Status failed_status;       // and how it failed

  void record_read() override { ++read; }
  void refused(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;
  void failed(const RecordJob& job) override;
};

}  // namespace veska::run
#endif  // VESKA_RUN_TALLY_H_
