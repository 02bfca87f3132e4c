// Keeps the web archive apart from the run's other files: WARC and WACZ may
// name no file the run reads or writes, nor a file in LOGDIR's tree.
#ifndef VESKA_RUN_ARCHIVE_NAMES_H_
#define VESKA_RUN_ARCHIVE_NAMES_H_

#include <string>

#include "platform/status.h"

namespace veska::run {

struct Settings;

// Checks WARC and WACZ against veska.ini (`ini_path`), the cache index
// (`index_path`), REPORT, BMLIST, BMDIR, each other and LOGDIR. Fatal, with
// `hint` saying which file clashes, before anything is written. A character
// device (/dev/null) may take any of them.
[[nodiscard]] Status check_archive_names(const Settings& settings,
                                         const std::string& ini_path,
                                         const std::string& index_path,
                                         std::string& hint);

}  // namespace veska::run
#endif  // VESKA_RUN_ARCHIVE_NAMES_H_
