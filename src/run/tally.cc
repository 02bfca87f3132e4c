// Counting the records for the summary and the hints.
#include "run/tally.h"

#include "platform/fs.h"
#include "run/transfer_record.h"

namespace veska::run {

void RunTally::refused(const RecordJob& /*job*/) { ++not_transferred; }

void RunTally::transferred(const RecordJob& job) {
  ++records;
  if (!job.status.is_no_source()) {
    ++(job.converted ? converted : copied);
    return;
  }
  if (not_opened++ == 0) first_not_opened = job.indexed_path;
  if (platform::exists(job.source)) a_failed_path_exists = true;
}

void RunTally::failed(const RecordJob& job) {
  failed_output = job.output;
  failed_status = job.status;
}

}  // namespace veska::run
