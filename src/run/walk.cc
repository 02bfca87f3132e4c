// The cache index walk.
#include "run/walk.h"

#include <cerrno>
#include <cstdio>

#include "bookmark/bookmark_page.h"
#include "bookmark/hostlist.h"
#include "platform/fs.h"
#include "run/fatal.h"
#include "run/hints.h"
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

void walk_cache_index(const Settings& settings,
                      std::string_view file_url_prefix, Services& services) {
  const std::string path = settings.cachedir + "/fat";
  platform::TextReader index;
  if (!index.open(path)) fatal_error(FatalCode::kIndexOpen, errno);
  // A folder opens here but is no index; on DOS it could not be opened.
  if (platform::is_dir(path)) fatal_error(FatalCode::kIndexOpen, EISDIR);

  bookmark::Hostlist* hostlist = services.hostlist_to_release();
  if (hostlist != nullptr) {
    Status loaded = hostlist->load_hostlist(settings.bmlist);
    if (loaded.is_fatal()) fatal_error(loaded, hostlist);
  }
  std::fputs("Log making in progress.\n\n", stdout);

  RecordTransfer transfer(settings, file_url_prefix, services);
  for_each_record(index,
                  [&](cache_record& record) { transfer.transfer(record); });
  transfer.sync_folders();
  // A read error ends the walk like the end of the file, so that the pages
  // converted so far still reach the hostlist; it is reported after that.
  const bool index_failed = index.failed();
  const int index_error = index.error_number();
  index.close();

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
