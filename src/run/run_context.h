// What one run carries from record to record.
#ifndef VESKA_RUN_RUN_CONTEXT_H_
#define VESKA_RUN_RUN_CONTEXT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "naming/map_url.h"
#include "run/settings.h"

namespace veska::bookmark {
class Hostlist;
}

namespace veska::run {

class Report;
class Relocator;

// Bounds the memory of RunContext::known_dirs (a few hundred KB).
inline constexpr std::size_t kKnownDirsLimit = 4096;

struct RunContext {
  Settings settings;
  std::string file_url_prefix;
  // Null outside bookmark mode.
  bookmark::Hostlist* hostlist = nullptr;
  // Null unless REPORT is set.
  Report* report = nullptr;
  // Null unless RELOCATE is 1.
  Relocator* relocator = nullptr;

  // Slot 1 of the page being transferred; root links of the page go there.
  std::string page_host;
  // Reused for every record, so mapping allocates nothing in the long run.
  naming::MappedUrl mapped;
  // The deepest folder known to exist below LOGDIR, with every folder above
  // it: a record that shares its start makes no calls for those.
  std::string known_dir;
  // Every folder this run has made or found below LOGDIR, for records in
  // other branches of the tree: a cache index lists its objects in no
  // particular order. Emptied when it reaches kKnownDirsLimit.
  std::unordered_set<std::string> known_dirs;
};

}  // namespace veska::run
#endif  // VESKA_RUN_RUN_CONTEXT_H_
