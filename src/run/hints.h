// One-line hints on standard error that tell a user what to do next. They
// follow the run's own lines, and none is given when nothing went wrong.
#ifndef VESKA_RUN_HINTS_H_
#define VESKA_RUN_HINTS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska::index {
struct IndexDamage;
}

namespace veska::run {

struct Settings;
struct RunTally;
struct ConfigKey;

// Writes "veska: " + `hint` and a newline on standard error.
void print_hint(std::string_view hint);

// `path` (with "/" separators) as the hints name it: absolute against the
// current folder, without "." parts or a trailing separator, and with the
// separator the user types.
std::string shown_path(std::string_view path);

// When `argument` lacks its trailing separator but ARGUMENT/veska.ini is
// there; empty otherwise.
std::string separator_hint(std::string_view argument);

// When `argument` names a file (veska.ini itself, say) instead of the folder
// that holds veska.ini; empty otherwise.
std::string file_argument_hint(std::string_view argument);

// When `argument`, which names no veska.ini, looks like an option ("-q");
// empty otherwise.
std::string option_hint(std::string_view argument);

// When arguments follow the first one: they are not read. Empty otherwise.
std::string extra_arguments_hint(std::span<const char* const> arguments);

// The key `name` was most likely meant to be: the key it is in another case,
// else the nearest key within two edits (an insertion, a deletion, a
// change or two neighbours swapped, compared in upper case); nullptr when
// none is that near.
const ConfigKey* meant_key(std::string_view name);

// When `bad_key` (with `value`, the value of its line) is a key joined to
// its value by "=" or ":", a key in another case, a key followed by a tab
// or the end of the line, or a key misspelt (see meant_key); empty
// otherwise.
std::string key_hint(std::string_view bad_key, std::string_view value);

// When bookmark mode is on and BMDIR or BMLIST is not set; empty otherwise.
std::string bookmark_hint(const Settings& settings);

// The hints on a veska.ini that was read (at `ini_path`), before anything
// is done by it: bookmark mode without its files, BMDIR or BMLIST set while
// bookmark mode is off, a LOGDIR that is not an existing folder.
std::vector<std::string> settings_hints(const Settings& settings,
                                        std::string_view ini_path);

// The hints at the end of a walk: cached files that could not be opened,
// and entries the hostlist refused.
std::vector<std::string> run_end_hints(const RunTally& tally,
                                       const Settings& settings,
                                       std::size_t refused_entries);

// When no cache index could be opened: the file CACHEINDEX names, or
// whether CACHEDIR exists and which names were tried in it.
std::string index_open_hint(const Settings& settings);

// When writing `path` (or `or_path`, when the run cannot tell which of two
// failed) found no room: the file and the free space of its file system.
std::string write_failed_hint(std::string_view path,
                              std::string_view or_path = {});

// When the index at `index_path` could not be read whole and `damage`
// tells why; empty when it does not (a failed read of the disk).
std::string damaged_index_hint(std::string_view form,
                               std::string_view index_path,
                               const index::IndexDamage& damage,
                               const Settings& settings);

// "N records: C converted, P copied, M not found, R refused", and the
// report's path when REPORT is set.
std::string summary_line(const RunTally& tally, const Settings& settings);

}  // namespace veska::run
#endif  // VESKA_RUN_HINTS_H_
