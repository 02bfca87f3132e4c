// Counting the records for the hints.
#include "run/tally.h"

#include "platform/fs.h"
#include "run/transfer_record.h"

namespace veska::run {

void RunTally::transferred(const RecordJob& job) {
  ++records;
  if (!job.status.is_no_source()) return;
  if (not_opened++ == 0) first_not_opened = job.indexed_path;
  if (platform::exists(job.source)) a_failed_path_exists = true;
}

}  // namespace veska::run
