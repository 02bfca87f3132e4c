// The cache index walk, step by step.
#include "run/walk.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bookmark/bookmark_page.h"
#include "bookmark/hostlist.h"
#include "index/cache_index.h"
#include "run/console_lines.h"
#include "run/executor.h"
#include "run/guard.h"
#include "run/hints.h"
#include "run/hostlist_feed.h"
#include "run/placement.h"
#include "run/plan.h"
#include "run/record_listener.h"
#include "run/report.h"
#include "run/services.h"
#include "run/settings.h"
#include "run/tally.h"
#include "run/transfer_record.h"

namespace veska::run {
namespace {

Status load_hostlist(const Settings& settings, Services& services) {
  if (!services.hostlist) return Status::done();
  return services.hostlist->load_hostlist(settings.bmlist);
}

// Hands every record of the index to one executor, placed by the plan in
// RESOLVE mode (which reads the whole index first) or by the naming rules
// as it is read. `index_status` gets the index's own outcome: a part that
// could not be read is told after the bookmark work.
Status transfer_records(const Settings& settings,
                        std::string_view file_url_prefix, Services& services,
                        const RunGuard& guard, index::IndexReader& index,
                        RecordListener& listener, Status& index_status,
                        std::vector<std::string>& fatal_hints) {
  std::optional<Plan> plan;
  if (settings.resolve_mode()) plan.emplace(settings);
  RecordTransfer transfer(
      settings,
      {
          .file_url_prefix = file_url_prefix,
          .relocator = services.relocator ? &*services.relocator : nullptr,
          .plan = plan ? &*plan : nullptr,
          .hostlist_entries = services.hostlist.has_value(),
          .collect_links = services.report.has_value(),
          .guard = &guard,
      },
      listener);
  std::unique_ptr<Executor> executor =
      make_executor(transfer, worker_count(settings.jobs), settings.logdir);
  Status failed;
  naming::MappedUrl mapped;
  index_status = index.for_each([&](index::CacheRecord& record) {
    if (plan) {
      plan->add(std::move(record));
      return true;
    }
    failed = executor->submit(record,
                              place_by_naming_rules(record, settings, mapped));
    return !failed.is_fatal();
  });
  if (plan) {
    for (const PlannedRecord& planned : plan->records()) {
      index::CacheRecord record = planned.record;
      failed = executor->submit(record, planned.placement);
      if (failed.is_fatal()) break;
    }
  }
  Status finished = executor->finish_all();
  if (finished.is_fatal()) {
    if (!transfer.fatal_hint().empty()) {
      fatal_hints.push_back(transfer.fatal_hint());
    }
    return finished;
  }
  return transfer.sync_folders();
}

Status write_bookmark_page(const Settings& settings,
                           std::string_view file_url_prefix,
                           Services& services) {
  if (!services.hostlist) return Status::done();
  const bookmark::BookmarkStyle style{
      .bm_dir = settings.bmdir,
      .bm_list = settings.bmlist,
      .bg_col = settings.bgcol,
      .text_col = settings.textcol,
      .link_col = settings.linkcol,
      .vlink_col = settings.vlinkcol,
      .alink_col = settings.alinkcol,
  };
  Status written =
      bookmark::write_bookmark(*services.hostlist, style, file_url_prefix);
  if (written.is_fatal()) return written;
  if (services.hostlist->hostlist_overflow()) {
    std::fputs("Over hostlist 65000 byte!\n", stdout);
  }
  return Status::done();
}

Status write_report(const Settings& settings, Services& services,
                    const index::IndexReader& index) {
  if (!services.report) return Status::done();
  services.report->set_index_sections(index.report_sections());
  return services.report->write(settings.report);
}

}  // namespace

Status walk_cache_index(const Settings& settings,
                        std::string_view file_url_prefix, Services& services,
                        std::vector<std::string>& fatal_hints) {
  index::CacheIndex index;
  if (Status opened = index.open(settings.cachedir, settings.cacheindex);
      opened.is_fatal()) {
    if (index.kind() != platform::FileKind::kRegular &&
        index.kind() != platform::FileKind::kFolder) {
      fatal_hints.push_back("the cache index " + index.path() + " is " +
                            std::string(platform::kind_name(index.kind())) +
                            ", not a file");
    }
    if (!index.refusal().empty()) {
      fatal_hints.push_back(index.path() + " " + index.refusal());
    }
    return opened;
  }
  RunGuard guard;
  std::string guard_hint;
  if (Status guarded = guard.begin(settings, services.ini_path, index.path(),
                                   index.id(), guard_hint);
      guarded.is_fatal()) {
    fatal_hints.push_back(std::move(guard_hint));
    return guarded;
  }
  if (Status loaded = load_hostlist(settings, services); loaded.is_fatal()) {
    return loaded;
  }
  std::fputs("Log making in progress.\n\n", stdout);

  ConsoleLines console(settings.progress_lines());
  RunTally tally;
  ListenerList listeners;
  listeners.add(console);
  listeners.add(tally);
  if (services.report) listeners.add(*services.report);
  std::optional<HostlistFeed> feed;
  if (services.hostlist) {
    feed.emplace(*services.hostlist,
                 services.report ? &*services.report : nullptr);
    listeners.add(*feed);
  }
  Status index_status;
  if (Status transferred = transfer_records(settings, file_url_prefix, services,
                                            guard, index.reader(), listeners,
                                            index_status, fatal_hints);
      transferred.is_fatal()) {
    return transferred;
  }
  if (Status written = write_bookmark_page(settings, file_url_prefix, services);
      written.is_fatal()) {
    return written;
  }
  if (Status written = write_report(settings, services, index.reader());
      written.is_fatal()) {
    return written;
  }
  if (index_status.is_fatal()) return index_status;
  std::fputs("Done.\n", stdout);
  std::fflush(stdout);
  const std::size_t refused =
      services.hostlist ? services.hostlist->refused_count() : 0;
  for (const std::string& hint : run_end_hints(tally, settings, refused)) {
    print_hint(hint);
  }
  return Status::done();
}

}  // namespace veska::run
