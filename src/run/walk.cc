// The cache index walk, step by step.
#include "run/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bookmark/bookmark_page.h"
#include "bookmark/hostlist.h"
#include "index/cache_index.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "run/archive_feed.h"
#include "run/archive_names.h"
#include "run/console_lines.h"
#include "run/executor.h"
#include "run/guard.h"
#include "run/hints.h"
#include "run/hostlist_feed.h"
#include "run/placement.h"
#include "run/plan.h"
#include "run/progress_line.h"
#include "run/record_listener.h"
#include "run/report.h"
#include "run/services.h"
#include "run/settings.h"
#include "run/tally.h"
#include "run/transfer_record.h"

namespace veska::run {
namespace {

// A write that failed for want of room (a full disk, a quota, a file-size
// limit): the hint names the file and the free space.
bool is_write_failure(const Status& status) {
  const int e = status.error_number();
#ifdef EDQUOT
  if (e == EDQUOT) return true;
#endif
  return e == ENOSPC || e == EFBIG;
}

Status load_hostlist(const Settings& settings, Services& services) {
  if (!services.hostlist) return Status::done();
  return services.hostlist->load_hostlist(settings.bmlist);
}

// Hands every record of the index to one executor, placed by the plan in
// RESOLVE mode (which reads the whole index first) or by the naming rules
// as it is read. `index_status` gets the index's own outcome: a part that
// could not be read is told after the bookmark work. `after_transfer`, when
// given, works on each record on its worker.
Status transfer_records(const Settings& settings,
                        std::string_view file_url_prefix, Services& services,
                        const RunGuard& guard, index::IndexReader& index,
                        RecordListener& listener, const RunHook* after_transfer,
                        Status& index_status, std::size_t& stale_removed,
                        ProgressLine* progress,
                        std::vector<std::string>& fatal_hints) {
  if (progress != nullptr) {
    if (std::optional<std::size_t> count = index.record_count()) {
      progress->set_total(*count);
    }
  }
  std::optional<Plan> plan;
  if (settings.resolve_mode()) {
    // With RELOCATE 1 a missing file may yet be found: it is not judged.
    plan.emplace(
        settings,
        [&settings](const std::string& cached) {
          return settings.relocate_mode() || platform::exists(cached);
        },
        worker_count(settings.jobs));
  }
  RecordTransfer transfer(
      settings,
      {
          .file_url_prefix = file_url_prefix,
          .relocator = services.relocator ? &*services.relocator : nullptr,
          .plan = plan ? &*plan : nullptr,
          .hostlist_entries = services.hostlist.has_value(),
          .page_links = services.report ? &*services.report : nullptr,
          .guard = &guard,
          .after_transfer = after_transfer,
      },
      listener);
  std::unique_ptr<Executor> executor =
      make_executor(transfer, worker_count(settings.jobs), settings.logdir);
  Status failed;
  naming::MappedUrl mapped;
  index_status = index.for_each([&](index::CacheRecord& record) {
    if (plan) {
      // Planning a large index takes a while: a stop is heard there too.
      if (platform::stop_requested()) return false;
      plan->add(std::move(record));
      return true;
    }
    failed = executor->submit(record,
                              place_by_naming_rules(record, settings, mapped));
    return !failed.ends_run();
  });
  if (plan && !platform::stop_requested()) {
    plan->finish();
    if (progress != nullptr) progress->set_total(plan->size());
    index::CacheRecord record;
    for (std::size_t k = 0; k < plan->size(); ++k) {
      plan->record(k, record);
      failed = executor->submit(record, plan->placement(k));
      if (failed.ends_run()) break;
    }
  }
  Status finished = executor->finish_all();
  stale_removed += transfer.stale_temporaries_removed();
  // However far the records got, a stop signal ends the run here.
  if (!finished.is_fatal() && platform::stop_requested()) {
    finished = Status::stopped();
  }
  if (finished.ends_run()) {
    if (!transfer.fatal_hint().empty()) {
      fatal_hints.push_back(transfer.fatal_hint());
    }
    return finished;
  }
  return transfer.sync_folders();
}

// Removes the temporaries that stopped runs left in LOGDIR and beside the
// files a run replaces; the folders below LOGDIR are seen to as records
// enter them. How many were removed.
std::size_t remove_stale_temporaries(const Settings& settings) {
  std::vector<std::string> folders = {settings.logdir};
  for (const std::string* file :
       {&settings.bmlist, &settings.bmdir, &settings.report, &settings.warc,
        &settings.wacz}) {
    if (file->empty()) continue;
    std::string folder = platform::folder_of(*file);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  std::size_t removed = 0;
  for (const std::string& folder : folders) {
    removed += platform::remove_stale_temporaries(folder);
  }
  return removed;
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
                        WalkLines& lines) {
  index::CacheIndex index;
  if (Status opened = index.open(settings.cachedir, settings.cacheindex);
      opened.is_fatal()) {
    if (index.kind() != platform::FileKind::kRegular &&
        index.kind() != platform::FileKind::kFolder) {
      lines.hints.push_back("the cache index " + index.path() + " is " +
                            std::string(platform::kind_name(index.kind())) +
                            ", not a file");
    }
    if (!index.refusal().empty()) {
      lines.hints.push_back(index.path() + " " + index.refusal());
    } else if (opened.code() == FatalCode::kIndexOpen) {
      lines.hints.push_back(index_open_hint(settings));
    }
    return opened;
  }
  RunGuard guard;
  std::string guard_hint;
  if (Status guarded = guard.begin(settings, services.ini_path, index.path(),
                                   index.id(), guard_hint);
      guarded.is_fatal()) {
    lines.hints.push_back(std::move(guard_hint));
    return guarded;
  }
  std::string names_hint;
  if (Status named = check_archive_names(settings, services.ini_path,
                                         index.path(), names_hint);
      named.is_fatal()) {
    lines.hints.push_back(std::move(names_hint));
    return named;
  }
  if (Status loaded = load_hostlist(settings, services); loaded.is_fatal()) {
    return loaded;
  }
  std::fputs("Log making in progress.\n\n", stdout);

  const bool on_terminal = platform::stderr_is_terminal();
  std::optional<ProgressLine> progress;
  if (on_terminal && !settings.progress_lines()) progress.emplace(stderr);
  ConsoleLines console(settings.progress_lines(),
                       progress ? &*progress : nullptr);
  RunTally tally;
  ListenerList listeners;
  listeners.add(console);
  listeners.add(tally);
  if (services.report) {
    services.report->set_cache(settings.cachedir, index.path());
    listeners.add(*services.report);
  }
  std::optional<HostlistFeed> feed;
  if (services.hostlist) {
    feed.emplace(*services.hostlist,
                 services.report ? &*services.report : nullptr);
    listeners.add(*feed);
  }
  std::optional<ArchiveFeed> archive;
  if (!settings.warc.empty() || !settings.wacz.empty()) {
    archive.emplace();
    if (Status opened = archive->open(settings, index, platform::now_seconds());
        opened.is_fatal()) {
      return opened;
    }
    listeners.add(*archive);
  }
  // Last, so that it draws after the console's line of the record.
  if (progress) listeners.add(*progress);
  // From here on the run has records to sum up, however it ends.
  if (on_terminal || !settings.report.empty()) {
    lines.summary = summary_line(tally, settings);
  }
  Status index_status;
  std::size_t stale_removed = remove_stale_temporaries(settings);
  // An allocation that fails outside a record's transfer (the index, the
  // plan, the executor) is the memory error too, never an abort; what is
  // in flight is discarded as the executor goes.
  Status transferred = fatal_on_bad_alloc([&] {
    return transfer_records(
        settings, file_url_prefix, services, guard, index.reader(), listeners,
        archive ? &*archive : nullptr, index_status, stale_removed,
        progress ? &*progress : nullptr, lines.hints);
  });
  if (progress) progress->clear();
  auto end = [&](const Status& outcome, std::string_view written,
                 std::string_view or_written = {}) {
    // After a stop the summary sums up the records finished, not those
    // read ahead and taken back.
    if (outcome.is_stopped()) tally.read = lines.records_done;
    if (!lines.summary.empty()) lines.summary = summary_line(tally, settings);
    if (outcome.is_fatal() && is_write_failure(outcome) && !written.empty()) {
      lines.hints.push_back(write_failed_hint(written, or_written));
    }
    return outcome;
  };
  lines.records_done = tally.records + tally.not_transferred;
  if (transferred.ends_run()) return end(transferred, tally.failed_output);
  // A stop signal that comes after the records leaves the files of earlier
  // runs as they were: each of the last steps is begun only without one.
  if (services.report) services.report->temporaries_removed(stale_removed);
  if (platform::stop_requested()) return end(Status::stopped(), {});
  if (Status written = write_bookmark_page(settings, file_url_prefix, services);
      written.is_fatal()) {
    // The page, its pictures beside it, or the hostlist.
    return end(written, settings.bmdir, settings.bmlist);
  }
  if (platform::stop_requested()) return end(Status::stopped(), {});
  if (Status written = write_report(settings, services, index.reader());
      written.is_fatal()) {
    return end(written, settings.report);
  }
  if (platform::stop_requested()) return end(Status::stopped(), {});
  if (archive) {
    if (Status written = archive->commit(); written.is_fatal()) {
      // Either file may be the one that failed.
      return end(written, settings.warc.empty() ? settings.wacz : settings.warc,
                 settings.warc.empty() ? std::string_view() : settings.wacz);
    }
  }
  if (index_status.is_fatal()) {
    lines.hints.push_back(
        damaged_index_hint(index::form_name(index.form()), index.path(),
                           index.reader().damage(), settings));
    return end(index_status, {});
  }
  std::fputs("Done.\n", stdout);
  std::fflush(stdout);
  const std::size_t refused =
      services.hostlist ? services.hostlist->refused_count() : 0;
  for (std::string& hint : run_end_hints(tally, settings, refused)) {
    lines.hints.push_back(std::move(hint));
  }
  return end(Status::done(), {});
}

}  // namespace veska::run
