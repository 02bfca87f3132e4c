// One-line hints on standard error that tell a user what to do next. They
// follow the run's own lines, and none is given when nothing went wrong.
#ifndef VESKA_RUN_HINTS_H_
#define VESKA_RUN_HINTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veska::run {

struct Settings;
struct RunTally;

// Writes "veska: " + `hint` and a newline on standard error.
void print_hint(std::string_view hint);

// When `argument` lacks its trailing separator but ARGUMENT/veska.ini is
// there; empty otherwise.
std::string separator_hint(std::string_view argument);

// When `bad_key` is a key in another case, or a key followed by a tab or
// the end of the line; empty otherwise.
std::string key_hint(std::string_view bad_key);

// When bookmark mode is on and BMDIR or BMLIST is not set; empty otherwise.
std::string bookmark_hint(const Settings& settings);

// The hints at the end of a walk: cached files that could not be opened,
// and entries the hostlist refused.
std::vector<std::string> run_end_hints(const RunTally& tally,
                                       const Settings& settings,
                                       std::size_t refused_entries);

}  // namespace veska::run
#endif  // VESKA_RUN_HINTS_H_
