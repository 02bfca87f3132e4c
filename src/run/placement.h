// Where one record of the index goes below LOGDIR, or why it goes nowhere.
// The default mode places a record by the naming rules as it is read;
// RESOLVE mode takes the plan's placement. Both pass the same safety rules.
#ifndef VESKA_RUN_PLACEMENT_H_
#define VESKA_RUN_PLACEMENT_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "index/cache_record.h"
#include "naming/map_url.h"

namespace veska::run {

struct Settings;

// How a refused record is told.
enum class RefusalKind {
  kPrinted,  // a "Not transferred" line and the report
  kSilent,   // the report only: the line carried no record
  kUnsafe,   // printed, and listed with the records refused for their path
};

struct Refusal {
  std::string_view reason;
  RefusalKind kind = RefusalKind::kPrinted;
};

struct Placement {
  // The local file below LOGDIR, "/" between the parts ("H/DOCS/A.HTM");
  // empty when the record is refused, and `refusal` says why.
  std::string local;
  Refusal refusal;
  // The record's URL names a host: its page gives a hostlist entry.
  bool has_host = false;
  // RESOLVE mode: a "~N" name or a folder renamed so, another URL having
  // the name first.
  bool renamed = false;
  // What the page converter needs of the page's own URL. Default mode: the
  // host slot, and whether the directory rule put the page one folder
  // below the place its URL names. RESOLVE mode: the URL links resolve
  // against.
  std::string page_host;
  bool page_below_url = false;
  std::string page_url;
  // RESOLVE mode: the object's content type (naming::object_type), empty
  // when unknown. It decides what the file becomes: a page is converted, a
  // style sheet's links are rewritten, anything else is copied.
  std::string type;

  bool refused() const { return local.empty(); }
};

// How strictly the parts of a local path are judged.
enum class PathRule {
  // The default mode writes the path as the naming rules give it: ".."
  // takes back one level and an empty part is no level, so only a climb
  // above LOGDIR and a last part that names no file are refused.
  kAsNamed,
  // The plan gives each part a name of its own in its folder and links
  // name the result, so every part must name a file or folder.
  kEveryPartNamed,
};

// The refusal of the path made of `parts` (below LOGDIR, the file last)
// whose file is `file`, or none when it is safe to write. A NUL byte in a
// part is refused by both rules: the system would end the name there.
std::optional<Refusal> refuse_unsafe_path(std::span<const std::string> parts,
                                          std::string_view file, PathRule rule);

// The default mode's placement of `record`: its URL mapped by the naming
// rules into `mapped` (the caller's scratch, reused).
Placement place_by_naming_rules(const index::CacheRecord& record,
                                const Settings& settings,
                                naming::MappedUrl& mapped);

}  // namespace veska::run
#endif  // VESKA_RUN_PLACEMENT_H_
