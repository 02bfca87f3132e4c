// The cache index walk.
#include "run/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "bookmark/bookmark_page.h"
#include "bookmark/hostlist.h"
#include "naming/ascii.h"
#include "platform/fs.h"
#include "index/cache_db.h"
#include "run/fatal.h"
#include "run/hints.h"
#include "run/parallel.h"
#include "run/plan.h"
#include "run/report.h"
#include "run/services.h"
#include "run/settings.h"
#include "run/transfer_record.h"

namespace veska::run {

void split_record(std::string_view line, cache_record& record) {
  record.cached_path.clear();
  record.url.clear();
  record.complete = false;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  int field = 0;
  std::size_t i = 0;
  while (field < 5) {
    i = line.find_first_not_of('\t', i);
    if (i == std::string_view::npos) return;
    std::size_t end = line.find('\t', i);
    if (end == std::string_view::npos) end = line.size();
    ++field;
    if (field == 4) record.cached_path.assign(line.substr(i, end - i));
    if (field == 5) record.url.assign(line.substr(i, end - i));
    i = end;
  }
  record.complete = true;
}

namespace {

// Opens the cache index into `file`; false, with the errno of the failed
// open of CACHEINDEX or CACHEDIR/fat in `error_number`, when none opens.
bool open_cache_index(const Settings& settings, platform::BinaryFile& file,
                      int& error_number) {
  if (!settings.cacheindex.empty()) {
    if (file.open_read(settings.cacheindex)) return true;
    error_number = errno;
    return false;
  }
  if (file.open_read(settings.cachedir + "/fat")) return true;
  error_number = errno;
  // A cache copied off a DOS disk may say FAT; later versions keep fat.db
  // (Windows) or index.db (Unix). The content decides the format.
  std::vector<std::string> names;
  if (!platform::list_files(settings.cachedir, names)) return false;
  for (std::string_view wanted : {"FAT", "FAT.DB", "INDEX.DB"}) {
    for (const std::string& name : names) {
      if (naming::ascii_upper(name) == wanted &&
          file.open_read(settings.cachedir + "/" + name)) {
        return true;
      }
    }
  }
  return false;
}

// A DB record as the record transfer takes it.
void to_cache_record(const Settings& settings, index::DbRecord& db, long number,
                     cache_record& record) {
  record.url = std::move(db.url);
  record.cached_path = db.relative && !db.file_name.empty()
                           ? settings.cachedir + "/" + db.file_name
                           : std::move(db.file_name);
  record.line_number = number;
  record.complete = true;
  record.db_record = true;
  std::string_view type = db.content_type;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  record.not_html =
      db.has_content_type && naming::ascii_upper(type) != "TEXT/HTML";
}

}  // namespace

void walk_cache_index(const Settings& settings,
                      std::string_view file_url_prefix, Services& services) {
  platform::BinaryFile file;
  int open_error = 0;
  if (!open_cache_index(settings, file, open_error)) {
    fatal_error(FatalCode::kIndexOpen, open_error);
  }
  platform::FileInfo info;
  if (!file.info(info)) fatal_error(FatalCode::kIndexOpen, errno);
  // A folder opens here but is no index; on DOS it could not be opened.
  if (info.is_folder) fatal_error(FatalCode::kIndexOpen, EISDIR);

  // The first bytes tell the format; the text reader goes on after them.
  platform::TextReader index;
  std::span<unsigned char> head = index.raw_buffer();
  std::size_t have = 0;
  while (have < 8) {
    std::int64_t got = file.read(head.data() + have, head.size() - have);
    if (got <= 0) break;  // a read error shows again in the text reader
    have += static_cast<std::size_t>(got);
  }
  std::optional<index::CacheDb> db;
  if (index::is_db_hash(head.first(have))) {
    std::vector<unsigned char> bytes(
        head.begin(), head.begin() + static_cast<std::ptrdiff_t>(have));
    bytes.resize(
        std::max<std::size_t>(have, static_cast<std::size_t>(info.size)));
    std::size_t at = have;
    while (at < bytes.size()) {
      std::int64_t got = file.read(bytes.data() + at, bytes.size() - at);
      if (got < 0) fatal_error(FatalCode::kRead, errno);
      if (got == 0) break;
      at += static_cast<std::size_t>(got);
    }
    bytes.resize(at);
    db = index::read_cache_db(bytes);
    file.close();
  } else {
    index.open(std::move(file), have);
  }

  bookmark::Hostlist* hostlist = services.hostlist_to_release();
  if (hostlist != nullptr) {
    Status loaded = hostlist->load_hostlist(settings.bmlist);
    if (loaded.is_fatal()) fatal_error(loaded, hostlist);
  }
  std::fputs("Log making in progress.\n\n", stdout);

  // RESOLVE mode plans every record before any is written.
  std::optional<Plan> plan;
  if (settings.resolve == 1) plan.emplace(settings);
  RecordTransfer transfer(settings, file_url_prefix, services,
                          plan ? &*plan : nullptr);
  std::optional<ParallelTransfer> parallel;
  if (const unsigned workers = worker_count(settings.jobs); workers > 1) {
    parallel.emplace(transfer, workers, settings.logdir);
  }
  auto take = [&](cache_record& record) {
    if (plan) {
      plan->add(record);
    } else if (parallel) {
      parallel->add(record);
    } else {
      transfer.transfer(record);
    }
  };
  bool index_failed = false;
  int index_error = 0;
  if (db) {
    if (services.report) services.report->db_index(*db);
    cache_record record;
    long number = 0;
    for (index::DbRecord& r : db->records) {
      to_cache_record(settings, r, ++number, record);
      take(record);
    }
    // Unreadable parts end the run as a read error of the text index does,
    // after the bookmark work; no system call failed.
    index_failed = !db->unreadable.empty();
    index_error = EIO;
  } else {
    for_each_record(index, take);
    // A read error ends the walk like the end of the file, so that the
    // pages converted so far still reach the hostlist; it is reported after
    // that.
    index_failed = index.failed();
    index_error = index.error_number();
    index.close();
  }
  if (plan) {
    for (const PlannedRecord& planned : plan->records()) {
      if (parallel) {
        parallel->add_planned(planned);
      } else {
        transfer.transfer_planned(planned);
      }
    }
  }
  if (parallel) parallel->finish_all();
  transfer.sync_folders();

  if (hostlist != nullptr) {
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
        bookmark::write_bookmark(*hostlist, style, file_url_prefix);
    if (written.is_fatal()) fatal_error(written, hostlist);
    if (hostlist->hostlist_overflow()) {
      std::fputs("Over hostlist 65000 byte!\n", stdout);
    }
  }
  finish_report(settings, services);
  if (index_failed) fatal_error(FatalCode::kRead, index_error, hostlist);
  std::fputs("Done.\n", stdout);
  std::fflush(stdout);
  for (const std::string& hint :
       run_end_hints(transfer.tally(), settings,
                     hostlist != nullptr ? hostlist->refused_count() : 0)) {
    print_hint(hint);
  }
}

}  // namespace veska::run
