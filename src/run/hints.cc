// The hints and what triggers each.
#include "run/hints.h"

#include <cstdio>

#include "naming/ascii.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "run/settings.h"
#include "run/tally.h"

namespace veska::run {
void print_hint(std::string_view hint) {
  std::fputs("veska: ", stderr);
  std::fwrite(hint.data(), 1, hint.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string separator_hint(std::string_view argument) {
  if (argument.empty() || argument.back() == '/' || argument.back() == '\\') {
    return {};
  }
  std::string folder(argument);
  slash_path(folder);
  if (!platform::exists(folder + "/veska.ini")) return {};
  const std::string separator(platform::kSeparator);
  return "the argument is joined to \"veska.ini\", so it must end with \"" +
         separator + "\": veska " + std::string(argument) + separator;
}

std::string key_hint(std::string_view bad_key) {
  std::string_view bare = bad_key.substr(0, bad_key.find_first_of("\t\n"));
  const bool cut = bare.size() != bad_key.size();
  const ConfigKey* key = find_config_key(naming::ascii_upper(bare));
  if (key == nullptr) return {};
  if (cut) {
    return "did you mean " + std::string(key->name) +
           "? A key ends only at a space, not at a tab or the line end";
  }
  return "did you mean " + std::string(key->name) + "? Keys are upper case";
}

std::string bookmark_hint(const Settings& settings) {
  if (!settings.bookmark_mode()) return {};
  const bool no_page = settings.bmdir.empty();
  const bool no_list = settings.bmlist.empty();
  if (!no_page && !no_list) return {};
  std::string missing = no_page && no_list ? "BMDIR and BMLIST are"
                        : no_page          ? "BMDIR is"
                                           : "BMLIST is";
  return "bookmark mode is on (BOOKM 1), but " + missing +
         " not set: set it in veska.ini, or turn bookmark mode off (BOOKM 0)";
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

}  // namespace veska::run
