// Feeding the hostlist.
#include "run/hostlist_feed.h"

#include "bookmark/hostlist.h"
#include "run/report.h"
#include "run/transfer_record.h"

namespace veska::run {

void HostlistFeed::transferred(const RecordJob& job) {
  // A page that has no host slot gives no meaningful hostlist entry. A page
  // whose cached file is missing is listed all the same (a later run may
  // find the file); one copied for the NUL it holds is no page, nor is a
  // style sheet (converted too in RESOLVE mode).
  const bool missing_page =
      job.is_page && job.status.is_no_source() &&
      job.written.source_kind == platform::FileKind::kRegular;
  if (!((job.converted && job.is_page) || missing_page) ||
      !job.placement.has_host) {
    return;
  }
  const std::size_t refused = hostlist_.refused_count();
  hostlist_.add_hostlist_entry(job.entry);
  if (hostlist_.refused_count() != refused && report_ != nullptr) {
    report_->refused_entry(job.entry);
  }
}

}  // namespace veska::run
