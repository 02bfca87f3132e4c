// What the hints at the end of a run need to know of its records.
#ifndef VESKA_RUN_TALLY_H_
#define VESKA_RUN_TALLY_H_

#include <cstddef>
#include <string>

#include "run/record_listener.h"

namespace veska::run {

struct RunTally : RecordListener {
  std::size_t records = 0;       // records whose file was looked for
  std::size_t not_opened = 0;    // cached files that could not be opened
  std::string first_not_opened;  // the first of them, as the index gives it
  bool a_failed_path_exists = false;  // one of them is there, but unreadable

  void transferred(const RecordJob& job) override;
};

}  // namespace veska::run
#endif  // VESKA_RUN_TALLY_H_
