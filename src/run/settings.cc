// Settings, their defaults and the key table.
#include "run/settings.h"

#include <algorithm>
#include <string>

#include "platform/fs.h"

namespace veska::run {

// Turns the text values of veska.ini into typed fields and describes each key in a single table. A
// key name is looked up in the table, and the row found tells how its value is stored: a number is
// parsed, a path is normalised, a colour is kept as written. The same rows supply the defaults
// that the help text prints. Switch tests compare with exactly 1, so a value of 2 leaves a switch
// off. No state is kept here besides the constant table.
bool Settings::bookmark_mode() const { return bookm == 1; }
bool Settings::progress_lines() const { return prtflug == 1; }
bool Settings::relocate_mode() const { return relocate == 1; }
bool Settings::resolve_mode() const { return resolve == 1; }

// Number rows pass nullptr for the text field, since the two member pointers are positional. The
// size is written by hand: a row too many does not compile, but a row too few leaves an entry with
// both pointers null, which default_text and store_setting would then dereference.
const std::array<ConfigKey, 22> config_keys = {{
    {"CACHEDIR", KeyKind::kDirPath,
     "Folder of the browser's disk cache; the cache index is CACHEDIR/fat, "
     "or fat (any case), fat.db or index.db there.",
     &Settings::cachedir},
    {"LOGDIR", KeyKind::kDirPath,
     "Root folder of the local copy; it must exist (veska never makes it). "
     "Every folder and file of the copy is made below it.",
     &Settings::logdir},
    {"LINKCHG", KeyKind::kNumber,
     "0: links that begin with a scheme and a colon followed by \"/\" "
     "(http://h/) stay as they are; any other value: they are rewritten to "
     "the local copy. Links of schemes that name no host (mailto:, news:, "
     "javascript:) always stay.",
     nullptr, &Settings::linkchg},
    {"PRTFLUG", KeyKind::kNumber,
     "1: two progress lines for every file converted or copied; other values: "
     "none, and on a terminal one self-updating line on standard error.",
     nullptr, &Settings::prtflug},
    {"SEPPOS", KeyKind::kNumber,
     "How many first characters a base name of 8 or more keeps when cut to 8 "
     "(the rest are its last characters).",
     nullptr, &Settings::seppos},
    {"DIRLINK", KeyKind::kNumber,
     "1: a URL whose last part has no known extension names a folder, and "
     "INDEX.HTM is added below it; other values: never.",
     nullptr, &Settings::dirlink},
    {"BOOKM", KeyKind::kNumber,
     "1: bookmark mode: keep the hostlist in BMLIST and write the bookmark "
     "page BMDIR; other values: off.",
     nullptr, &Settings::bookm},
    {"BMDIR", KeyKind::kFilePath,
     "The file the bookmark page is written to (bookmark mode only).",
     &Settings::bmdir},
    {"BMLIST", KeyKind::kFilePath,
     "The hostlist file, kept from run to run (bookmark mode only).",
     &Settings::bmlist},
    {"BGCOL", KeyKind::kColour, "Background colour of the bookmark page.",
     &Settings::bgcol},
    {"TEXTCOL", KeyKind::kColour, "Text colour of the bookmark page.",
     &Settings::textcol},
    {"LINKCOL", KeyKind::kColour, "Link colour of the bookmark page.",
     &Settings::linkcol},
    {"VLINKCOL", KeyKind::kColour, "Visited-link colour of the bookmark page.",
     &Settings::vlinkcol},
    {"ALINKCOL", KeyKind::kColour, "Active-link colour of the bookmark page.",
     &Settings::alinkcol},
    {"LSTMODE", KeyKind::kNumber,
     "0: hostlist entries carry the file URL of LOGDIR in front; other "
     "values: entries are relative to LOGDIR.",
     nullptr, &Settings::lstmode},
    {"RELOCATE", KeyKind::kNumber,
     "1: a cached file missing at the path the index names is looked for by "
     "name in CACHEDIR; other values: never.",
     nullptr, &Settings::relocate},
    {"REPORT", KeyKind::kFilePath,
     "When set, the file a run report (a summary, collisions, missing "
     "targets by target, skipped records, pages written in part or cut at a "
     "Ctrl-Z, refused hostlist entries, unsafe paths, files in CACHEDIR no "
     "record names) is written to; the run ends with a summary on standard "
     "error.",
     &Settings::report},
    {"CACHEINDEX", KeyKind::kFilePath,
     "The cache index file, when it is not CACHEDIR/fat (nor fat in any "
     "case, fat.db or index.db in CACHEDIR, which are looked for); a DB 1.85 "
     "hash file (fat.db, index.db) or the text index, told by its content.",
     &Settings::cacheindex},
    {"RESOLVE", KeyKind::kNumber,
     "1: every link is resolved as the browser resolved it: to a relative "
     "path to the cached object it names, or to its absolute URL when "
     "nothing cached holds it; files get distinct names, and the copy works "
     "when moved (recommended); other values: the rules of the default mode.",
     nullptr, &Settings::resolve},
    {"JOBS", KeyKind::kNumber,
     "How many records are transferred at once: 0 one per core (at most "
     "16), 1 one after another; the output is the same.",
     nullptr, &Settings::jobs},
    {"WARC", KeyKind::kFilePath,
     "When set, the file a WARC 1.1 web archive of the cache is written to: "
     "every cached file read, under its URL and date, as it was cached.",
     &Settings::warc},
    {"WACZ", KeyKind::kFilePath,
     "When set, the file the same archive is written to as a WACZ package "
     "(the WARC, its index and the list of pages), for replay tools such as "
     "ReplayWeb.page.",
     &Settings::wacz},
}};

std::string default_text(const ConfigKey& key) {
  const Settings defaults;
  // Tested first because a number row has no text pointer to follow. SEPPOS gives "3" here, while
  // LOGDIR falls through to "(empty)".
  if (key.number != nullptr) return std::to_string(defaults.*key.number);
  const std::string& text = defaults.*key.text;
  return text.empty() ? "(empty)" : text;
}

// The result points into the constant table, so it stays valid for the whole run and equal
// pointers mean the same key; read_config relies on that when it searches the keys seen for
// LOGDIR.
const ConfigKey* find_config_key(std::string_view key) {
  for (const ConfigKey& k : config_keys) {
    if (k.name == key) return &k;
  }
  return nullptr;
}

void store_setting(Settings& settings, const ConfigKey& key,
                   std::string_view value) {
  if (key.number != nullptr) {
    // Never fails: a value without digits is stored as 0, and a repeated key simply overwrites the
    // earlier value.
    settings.*key.number = parse_number(value);
    return;
  }
  std::string& field = settings.*key.text;
  field.assign(value);
  if (key.kind == KeyKind::kColour) return;
  // Must come before the test for a trailing "/", so that a final backslash counts too: "d:\www\"
  // becomes "d:/www/" and then "d:/www".
  slash_path(field);
  // A folder loses one trailing "/" so that "/fat" and "/HOST" join cleanly.
  if (key.kind == KeyKind::kDirPath && !field.empty() && field.back() == '/') {
    // Only one separator goes, and "/" becomes empty, which still joins correctly: "" + "/" +
    // "HOST" is "/HOST".
    field.pop_back();
  }
}

void slash_path(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
}

std::int16_t parse_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  // One sign at most is taken, and digits must follow it directly: "+-5" and "- 5" both give 0.
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, which keeps exactly the low 16 bits.
  std::uint16_t number = 0;
  for (; i < value.size(); ++i) {
    // Read as unsigned so that bytes above 127 compare as large values and end the number.
    auto c = static_cast<unsigned char>(value[i]);
    if (c < '0' || c > '9') break;
    // Example: "70000" reaches 7000, then 70000, which is cut to 70000 - 65536 = 4464. Likewise
    // "65537" gives 1 and would turn a switch on.
    number = static_cast<std::uint16_t>(number * 10u + (c - '0'));
  }
  // Negated modulo 65536: "-1" becomes 65535, which the signed conversion below reads as -1, and
  // "-32768" comes through unchanged.
  if (negative) number = static_cast<std::uint16_t>(0u - number);
  return static_cast<std::int16_t>(number);
}

std::string make_file_url_prefix(std::string_view logdir,
                                 std::string_view current_dir) {
  const std::string absolute = platform::absolute_path(logdir, current_dir);
  std::string prefix = "file:///";
  for (char c : absolute) prefix += c == ':' ? '|' : c;
  return prefix;
}

}  // namespace veska::run
