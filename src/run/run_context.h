// What one run carries from record to record.
#ifndef VESKA_RUN_RUN_CONTEXT_H_
#define VESKA_RUN_RUN_CONTEXT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "naming/map_url.h"
#include "run/settings.h"

namespace veska::bookmark {
class Hostlist;
}

namespace veska::run {

class Report;
class Relocator;

// Bounds RunContext::known_dirs to about 2 MB; a tree with more folders
// costs a few more calls, never a wrong answer.
inline constexpr std::size_t kKnownDirsLimit = 16384;

// Lets the folder set be searched with a string_view.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const {
    return std::hash<std::string_view>{}(path);
  }
};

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
  // Every folder this run has made or found, as its path below LOGDIR, for
  // records in other branches of the tree: a cache index lists its objects
  // in no particular order. Emptied when it reaches kKnownDirsLimit.
  std::unordered_set<std::string, PathHash, std::equal_to<>> known_dirs;
};

}  // namespace veska::run
#endif  // VESKA_RUN_RUN_CONTEXT_H_
