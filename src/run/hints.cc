// The hints and what triggers each.
#include "run/hints.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "index/cache_index.h"
#include "naming/ascii.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "run/settings.h"
#include "run/tally.h"

namespace veska::run {
namespace {

// A path as a command line takes it: in double quotes when it holds a space.
std::string quoted(std::string path) {
  if (path.find_first_of(" \t") == std::string::npos) return path;
  return "\"" + path + "\"";
}

// The optimal string alignment distance: insertions, deletions, changes and
// swaps of two neighbours each count one. Keys are short; so are the rows.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows are enough: a swap looks two rows back, the other edits one. For "JOSB" against
  // "JOBS" the last cell finds the crossed pair and takes two_back[2] + 1 = 1, where two changes
  // would cost 2.
  std::vector<std::size_t> two_back(b.size() + 1);
  std::vector<std::size_t> back(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], two_back[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: the current one becomes back, back becomes two_back, and
    // the oldest is left in row to be overwritten. The result is therefore read from back, which
    // also holds the right value when `a` is empty and the loop never ran.
    std::swap(two_back, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

// `path` made absolute against the current folder, without the "." parts
// and the trailing "/" that add nothing to the path named.
std::string absolute_folder_path(std::string_view path) {
  std::string absolute = platform::absolute_path(path, platform::current_dir());
  // Erasing two characters leaves the second "/" at `dot`, and the search resumes there, so
  // repeated parts go too: "/a/././b" becomes "/a/./b", then "/a/b".
  for (std::size_t dot = absolute.find("/./"); dot != std::string::npos;
       dot = absolute.find("/./", dot)) {
    absolute.erase(dot, 2);
  }
  // Dropping the "." leaves a trailing "/" for the next loop to take: "/a/." ends as "/a". The
  // root keeps its one "/" because that loop stops at length 1.
  if (absolute.ends_with("/.")) absolute.pop_back();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

// The separators a user may type in the argument: it is slashed as a path.
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string ignored_bookmark_hint(const Settings& settings,
                                  std::string_view ini_path) {
  const bool page = !settings.bmdir.empty();
  const bool list = !settings.bmlist.empty();
  // With BOOKM 1 the keys are in use, and an unset one is bookmark_hint()'s to tell. With neither
  // key set nothing is being ignored.
  if (settings.bookm == 1 || (!page && !list)) return {};
  const std::string_view which = page && list ? "BMDIR and BMLIST are"
                                 : page       ? "BMDIR is"
                                              : "BMLIST is";
  return "bookmark mode is off (BOOKM " + std::to_string(settings.bookm) +
         "), so " + std::string(which) + " ignored: BOOKM 1 in " +
         shown_path(ini_path) + " turns it on";
}

std::string logdir_hint(const Settings& settings) {
  // An empty LOGDIR is the root ("LOGDIR /" loses its one "/").
  if (settings.logdir.empty() || platform::is_dir(settings.logdir)) return {};
  const std::string folder = absolute_folder_path(settings.logdir);
  const std::string shown = shown_path(folder);
  // is_dir() has already failed, so whatever exists at this path is something other than a folder
  // and mkdir alone would not help.
  if (platform::exists(folder)) {
    return "LOGDIR " + shown +
           " is not a folder: move that file away and make the folder "
           "(mkdir " +
           quoted(shown) + "), or set LOGDIR to a folder";
  }
  // The run makes folders only below LOGDIR: every missing one above it
  // is named, the outermost first.
  std::vector<std::string> missing{folder};
  // Climbs until a folder exists or folder_of() returns the path it was given, which keeps the
  // loop from running on at the top. With only /a there, /a/b/c collects /a/b/c and /a/b; read
  // backwards they give "mkdir /a/b && mkdir /a/b/c".
  for (std::string up = platform::folder_of(folder);
       up != missing.back() && !platform::exists(up);
       up = platform::folder_of(up)) {
    missing.push_back(up);
  }
  std::string steps;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!steps.empty()) steps += " && ";
    steps += "mkdir " + quoted(shown_path(*it));
  }
  return "LOGDIR " + shown + " does not exist: make it first: " + steps;
}

}  // namespace

void print_hint(std::string_view hint) {
  // The prefix and the hint are written apart because a string_view need not end in a null
  // character, so it is written by its length.
  std::fputs("veska: ", stderr);
  std::fwrite(hint.data(), 1, hint.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string shown_path(std::string_view path) {
  std::string shown;
  // The path is made absolute first, so a hint names the same place whatever folder the user reads
  // it in. Each "/" then becomes the platform's separator.
  for (char c : absolute_folder_path(path)) {
    if (c == '/') {
      shown.append(platform::kSeparator);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string separator_hint(std::string_view argument) {
  if (argument.empty() || is_separator(argument.back())) return {};
  std::string folder(argument);
  slash_path(folder);
  // Speaks only if the added separator would find a veska.ini. The argument "conf" is joined to
  // "confveska.ini", while "conf/veska.ini" is the file that exists.
  if (!platform::exists(folder + "/veska.ini")) return {};
  const std::string separator(platform::kSeparator);
  return "the argument is joined to \"veska.ini\", so it must end with \"" +
         separator + "\": veska " + std::string(argument) + separator;
}

std::string file_argument_hint(std::string_view argument) {
  // Trailing separators are dropped first, so that "conf/veska.ini/" is still recognised as naming
  // a file.
  while (!argument.empty() && is_separator(argument.back())) {
    argument.remove_suffix(1);
  }
  std::string path(argument);
  slash_path(path);
  if (path.empty() || !platform::exists(path) || platform::is_dir(path)) {
    return {};
  }
  // The cut keeps the separator, since the folder given back is joined to "veska.ini" as it
  // stands: "conf/veska.ini" suggests "conf/". A bare file name has no folder part and suggests
  // the current folder, "./" where the separator is "/".
  const std::size_t cut = argument.find_last_of("/\\");
  const std::string folder = cut == std::string_view::npos
                                 ? "." + std::string(platform::kSeparator)
                                 : std::string(argument.substr(0, cut + 1));
  return "the argument names the file " + shown_path(path) +
         ", not a folder: give the folder that holds it: veska " +
         quoted(folder);
}

std::string option_hint(std::string_view argument) {
  if (argument.size() < 2 || argument.front() != '-') return {};
  return "veska has no option " + std::string(argument) +
         ": it knows --help (-h) and --version (-V), and any other argument "
         "is the folder that holds veska.ini";
}

std::string extra_arguments_hint(std::span<const char* const> arguments) {
  if (arguments.size() < 2) return {};
  // Joined with no separator between, so the hint shows the path that the first argument really
  // leads to, even when its separator was forgotten.
  std::string ini = arguments.front();
  ini += "veska.ini";
  slash_path(ini);
  std::string hint = "only the first argument is read (veska.ini is read at " +
                     shown_path(ini) + "); ignored:";
  for (const char* extra : arguments.subspan(1)) {
    hint += ' ';
    hint += extra;
  }
  return hint;
}

const ConfigKey* meant_key(std::string_view name) {
  const std::string upper = naming::ascii_upper(name);
  if (const ConfigKey* key = find_config_key(upper)) return key;
  const ConfigKey* nearest = nullptr;
  // Starting at 3 with a strict comparison accepts at most two edits, and on a tie the key that
  // stands first in config_keys wins. A name further off than that from every key gives null.
  std::size_t nearest_distance = 3;
  for (const ConfigKey& key : config_keys) {
    const std::size_t distance = edit_distance(upper, key.name);
    if (distance < nearest_distance) {
      nearest = &key;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// Tries the most specific mistake first: a key joined to its value by "=" or ":", then a key that
// is right but for its case or a tab or line end after it, then the nearest spelling. Empty when
// nothing is close enough.
std::string key_hint(std::string_view bad_key, std::string_view value) {
  // A key ends at a space, so a tab stays inside it: "LOGDIR\t/www" arrives whole, `bare` is
  // "LOGDIR" and `cut` is true. Without a tab or line end, substr takes everything and `cut` is
  // false.
  std::string_view bare = bad_key.substr(0, bad_key.find_first_of("\t\n"));
  const bool cut = bare.size() != bad_key.size();
  // "KEY=VALUE" and "KEY: VALUE", as other formats write them.
  const std::size_t join = bare.find_first_of("=:");
  // A join at position 0 has no key before it. Looking up the empty name could match a very short
  // key by distance alone, so it is left out.
  if (join != std::string_view::npos && join > 0) {
    if (const ConfigKey* key = meant_key(bare.substr(0, join))) {
      std::string_view joined = bare.substr(join + 1);
      // For "LOGDIR= /www" the space ends the key right after "=", so the part behind the join is
      // empty and the path is in `value`. When both are empty the hint shows the word VALUE.
      if (joined.empty()) joined = value;
      return "did you mean `" + std::string(key->name) + " " +
             std::string(joined.empty() ? "VALUE" : joined) +
             "`? A key and its value are parted by a space, not \"" +
             bare[join] + "\"";
    }
  }
  if (const ConfigKey* key = find_config_key(naming::ascii_upper(bare))) {
    if (cut) {
      return "did you mean " + std::string(key->name) +
             "? A key ends only at a space, not at a tab or the line end";
    }
    return "did you mean " + std::string(key->name) + "? Keys are upper case";
  }
  const ConfigKey* key = meant_key(bare);
  if (key == nullptr) return {};
  return "did you mean " + std::string(key->name) + "? " + std::string(bare) +
         " is no key of veska.ini (veska --help lists them)";
}

std::string bookmark_hint(const Settings& settings) {
  if (!settings.bookmark_mode()) return {};
  const bool no_page = settings.bmdir.empty();
  const bool no_list = settings.bmlist.empty();
  // Both keys must be set in bookmark mode, so one missing is enough for a hint, and the text
  // names just those that are unset.
  if (!no_page && !no_list) return {};
  std::string missing = no_page && no_list ? "BMDIR and BMLIST are"
                        : no_page          ? "BMDIR is"
                                           : "BMLIST is";
  return "bookmark mode is on (BOOKM 1), but " + missing +
         " not set: set it in veska.ini, or turn bookmark mode off (BOOKM 0)";
}

std::vector<std::string> settings_hints(const Settings& settings,
                                        std::string_view ini_path) {
  std::vector<std::string> hints = {bookmark_hint(settings),
                                    ignored_bookmark_hint(settings, ini_path),
                                    logdir_hint(settings)};
  // Each builder returns an empty string when it has nothing to say. Those are dropped here, so
  // callers can print every element and an empty vector means no hints.
  std::erase_if(hints, [](const std::string& hint) { return hint.empty(); });
  return hints;
}

std::vector<std::string> run_end_hints(const RunTally& tally,
                                       const Settings& settings,
                                       std::size_t refused_entries) {
  std::vector<std::string> hints;
  if (tally.not_opened > 0) {
    hints.push_back(std::to_string(tally.not_opened) + " of " +
                    std::to_string(tally.records) +
                    " cached files could not be opened; the first: " +
                    tally.first_not_opened);
    // Looking files up by name helps only if they are gone from the indexed places. If even one
    // failed path exists, the trouble may be something else, such as access rights, so RELOCATE is
    // not suggested.
    if (!tally.a_failed_path_exists && !settings.relocate_mode()) {
      hints.push_back(
          "those files are not where the index says: RELOCATE 1 looks them "
          "up by name in CACHEDIR");
    }
  }
  if (refused_entries > 0) {
    hints.push_back(
        std::to_string(refused_entries) +
        " pages were refused by the hostlist, which is over "
        "65,000 bytes" +
        (settings.report.empty() ? std::string() : "; REPORT lists them"));
  }
  return hints;
}

namespace {

// "1,234,567": bytes as a person reads them.
std::string grouped(std::uintmax_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an insertion never moves a position still to come: "1234567" becomes
  // "1234,567" at 4, then "1,234,567" at 1. Three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, ",");
  }
  return digits;
}

}  // namespace

std::string index_open_hint(const Settings& settings) {
  // CACHEINDEX, when set, is the path to blame and CACHEDIR is not examined. Otherwise the checks
  // go from the outside in: the folder is missing, is no folder, holds a folder named fat, or
  // holds no index that opens.
  if (!settings.cacheindex.empty()) {
    return "CACHEINDEX " + quoted(shown_path(settings.cacheindex)) +
           (platform::is_dir(settings.cacheindex) ? " is a folder"
                                                  : " cannot be opened") +
           ": set it to the index file, or leave it out to look in CACHEDIR";
  }
  // An empty CACHEDIR puts the index at "/fat".
  const std::string cachedir =
      settings.cachedir.empty() ? "/" : settings.cachedir;
  const std::string folder = quoted(shown_path(cachedir));
  const std::string next =
      ": set CACHEDIR to the folder that holds the browser's cache index "
      "(fat, fat.db, index.db or index.dat)";
  if (!platform::exists(cachedir)) {
    return "CACHEDIR " + folder + " does not exist" + next;
  }
  if (!platform::is_dir(cachedir)) {
    return "CACHEDIR " + folder + " is not a folder" + next;
  }
  if (platform::is_dir(cachedir + "/fat")) {
    return quoted(shown_path(cachedir + "/fat")) +
           " is a folder, not the cache index: set CACHEDIR to the folder "
           "that holds the index, or CACHEINDEX to the index file";
  }
  std::string names;
  const std::size_t count = std::size(index::kIndexNames);
  for (std::size_t i = 0; i < count; ++i) {
    // The first name gets nothing before it, the last gets " and " and those between get a comma,
    // so three names read "a, b and c".
    names += i == 0 ? "" : i + 1 == count ? " and " : ", ";
    names += index::kIndexNames[i];
  }
  return "no cache index in CACHEDIR " + folder + ": tried fat, then " + names +
         " in any case; set CACHEINDEX to the index file when it "
         "has another name";
}

std::string write_failed_hint(std::string_view path, std::string_view or_path) {
  std::string shown = quoted(shown_path(path));
  if (!or_path.empty()) shown += " or " + quoted(shown_path(or_path));
  std::error_code error;
  // The error_code overload does not throw: when the folder cannot be queried, the hint just
  // leaves the free space out. The folder is asked because the file itself may never have been
  // made, and the figure is for `path`, not for `or_path`.
  const std::filesystem::space_info space = std::filesystem::space(
      std::filesystem::path(platform::folder_of(std::string(path))), error);
  const std::string free_space = error ? std::string()
                                       : " with " + grouped(space.available) +
                                             " bytes free on its file system";
  return "writing " + shown + " failed" + free_space +
         ": make room there (or lift the file-size limit, ulimit -f), or set "
         "LOGDIR to a folder on another disk";
}

std::string damaged_index_hint(std::string_view form,
                               std::string_view index_path,
                               const index::IndexDamage& damage,
                               const Settings& settings) {
  // An empty `first` means that no damage was noted, so there is no hint.
  if (damage.first.empty()) return {};
  // A header that cannot be read loses every record, uncounted.
  std::string lost = "its records";
  // Either count brings in both words when pages were lost: no records and 3 pages read "0 records
  // and 3 pages", while a single lost record with no pages reads "1 record".
  if (damage.records > 0 || damage.pages > 0) {
    lost = std::to_string(damage.records) +
           (damage.records == 1 ? " record" : " records");
  }
  if (damage.pages > 0) {
    lost += " and " + std::to_string(damage.pages) +
            (damage.pages == 1 ? " page" : " pages");
  }
  return "the " + std::string(form) + " " + quoted(shown_path(index_path)) +
         " is damaged, not the disk: " + lost +
         " could not be read, the first: " + damage.first + "; " +
         (settings.report.empty()
              ? std::string("REPORT lists them: set REPORT to a file")
              : "REPORT lists them: " + quoted(shown_path(settings.report)));
}

std::string summary_line(const RunTally& tally, const Settings& settings) {
  // The counts are printed as the tally holds them and are not checked against each other;
  // "refused" is its not_transferred.
  std::string line = std::to_string(tally.read) +
                     " records: " + std::to_string(tally.converted) +
                     " converted, " + std::to_string(tally.copied) +
                     " copied, " + std::to_string(tally.not_opened) +
                     " not found, " + std::to_string(tally.not_transferred) +
                     " refused";
  if (!settings.report.empty()) {
    line += "; REPORT: " + quoted(shown_path(settings.report));
  }
  return line;
}

}  // namespace veska::run
