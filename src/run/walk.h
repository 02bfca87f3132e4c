// The body of a run: the cache index walked record by record into the
// local tree, framed by the bookmark work and the report.
#ifndef VESKA_RUN_WALK_H_
#define VESKA_RUN_WALK_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace veska::run {

struct Settings;
struct Services;

// Opens the cache index, loads the hostlist in bookmark mode, transfers
// every record, writes the bookmark page and the report, and prints
// "Done." and the hints. The fatal outcome that ends the run comes back,
// with everything before it already told, and `fatal_hints` gets what to
// tell after its error lines; the caller ends the run.
[[nodiscard]] Status walk_cache_index(const Settings& settings,
                                      std::string_view file_url_prefix,
                                      Services& services,
                                      std::vector<std::string>& fatal_hints);

}  // namespace veska::run
#endif  // VESKA_RUN_WALK_H_
