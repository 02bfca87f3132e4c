// The body of a run: the cache index walked record by record into the
// local tree, framed by the bookmark work and the report.
#ifndef VESKA_RUN_WALK_H_
#define VESKA_RUN_WALK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace veska::run {

struct Settings;
struct Services;

// What the walk leaves for standard error, after the run's own lines:
// told by the caller however the run ends.
struct WalkLines {
  std::string summary;             // empty when none is asked for
  std::vector<std::string> hints;  // what to do next
  // How many records were finished, in index order, when a stop signal
  // ended the run.
  std::size_t records_done = 0;
};

// Opens the cache index, loads the hostlist in bookmark mode, transfers
// every record, writes the bookmark page and the report, and prints
// "Done.". The fatal outcome that ends the run comes back (or stopped, after
// a stop signal), with everything
// before it already told; the caller ends the run. `lines` gets the
// summary (when stderr is a terminal or REPORT is set) and the hints.
[[nodiscard]] Status walk_cache_index(const Settings& settings,
                                      std::string_view file_url_prefix,
                                      Services& services, WalkLines& lines);

}  // namespace veska::run
#endif  // VESKA_RUN_WALK_H_
