// Settings, their defaults and the key table.
#include "run/settings.h"

#include <algorithm>

namespace veska::run {

const std::array<ConfigKey, 17> config_keys = {{
    {"CACHEDIR", KeyKind::kDirPath, "(empty)",
     "Folder of the browser's disk cache; the cache index is CACHEDIR/fat."},
    {"LOGDIR", KeyKind::kDirPath, "(empty)",
     "Root folder of the local copy; it must exist. Every folder and file of "
     "the copy is made below it."},
    {"LINKCHG", KeyKind::kNumber, "1",
     "0: links that begin with a scheme (http:) stay as they are; any other "
     "value: they are rewritten to the local copy."},
    {"PRTFLUG", KeyKind::kNumber, "0",
     "1: two progress lines for every file converted or copied; other values: "
     "none."},
    {"SEPPOS", KeyKind::kNumber, "3",
     "How many first characters a base name of 8 or more keeps when cut to 8 "
     "(the rest are its last characters)."},
    {"DIRLINK", KeyKind::kNumber, "1",
     "1: a URL whose last part has no known extension names a folder, and "
     "INDEX.HTM is added below it; other values: never."},
    {"BOOKM", KeyKind::kNumber, "0",
     "1: bookmark mode: keep the hostlist in BMLIST and write the bookmark "
     "page BMDIR; other values: off."},
    {"BMDIR", KeyKind::kFilePath, "(empty)",
     "The file the bookmark page is written to."},
    {"BMLIST", KeyKind::kFilePath, "(empty)",
     "The hostlist file, kept from run to run."},
    {"BGCOL", KeyKind::kColour, "#553322",
     "Background colour of the bookmark page."},
    {"TEXTCOL", KeyKind::kColour, "#EEB033",
     "Text colour of the bookmark page."},
    {"LINKCOL", KeyKind::kColour, "#E0D0B0",
     "Link colour of the bookmark page."},
    {"VLINKCOL", KeyKind::kColour, "#AA8866",
     "Visited-link colour of the bookmark page."},
    {"ALINKCOL", KeyKind::kColour, "#ff2222",
     "Active-link colour of the bookmark page."},
    {"LSTMODE", KeyKind::kNumber, "1",
     "0: hostlist entries carry the file URL of LOGDIR in front; other "
     "values: entries are relative to LOGDIR."},
    {"RELOCATE", KeyKind::kNumber, "0",
     "1: a cached file missing at the path the index names is looked for by "
     "name in CACHEDIR; other values: never."},
    {"REPORT", KeyKind::kFilePath, "(empty)",
     "When set, the file a run report (collisions, missing targets, skipped "
     "records) is written to."},
}};

void set_colour_defaults(Settings& settings) {
  settings.bgcol = "#553322";
  settings.textcol = "#EEB033";
  settings.linkcol = "#E0D0B0";
  settings.vlinkcol = "#AA8866";
  settings.alinkcol = "#ff2222";
}

const ConfigKey* find_config_key(std::string_view key) {
  for (const ConfigKey& k : config_keys) {
    if (k.name == key) return &k;
  }
  return nullptr;
}

namespace {

std::string* string_field(Settings& s, std::string_view name) {
  if (name == "CACHEDIR") return &s.cachedir;
  if (name == "LOGDIR") return &s.logdir;
  if (name == "BMDIR") return &s.bmdir;
  if (name == "BMLIST") return &s.bmlist;
  if (name == "BGCOL") return &s.bgcol;
  if (name == "TEXTCOL") return &s.textcol;
  if (name == "LINKCOL") return &s.linkcol;
  if (name == "VLINKCOL") return &s.vlinkcol;
  if (name == "ALINKCOL") return &s.alinkcol;
  if (name == "REPORT") return &s.report;
  return nullptr;
}

std::int16_t* number_field(Settings& s, std::string_view name) {
  if (name == "LINKCHG") return &s.linkchg;
  if (name == "PRTFLUG") return &s.prtflug;
  if (name == "SEPPOS") return &s.seppos;
  if (name == "DIRLINK") return &s.dirlink;
  if (name == "BOOKM") return &s.bookm;
  if (name == "LSTMODE") return &s.lstmode;
  if (name == "RELOCATE") return &s.relocate;
  return nullptr;
}

}  // namespace

void store_setting(Settings& settings, const ConfigKey& key,
                   std::string_view value) {
  if (key.kind == KeyKind::kNumber) {
    if (std::int16_t* field = number_field(settings, key.name)) {
      *field = parse_number(value);
    }
    return;
  }
  std::string* field = string_field(settings, key.name);
  if (field == nullptr) return;
  field->assign(value);
  if (key.kind == KeyKind::kColour) return;
  slash_path(*field);
  // A folder loses one trailing "/" so that "/fat" and "/HOST" join cleanly.
  if (key.kind == KeyKind::kDirPath && !field->empty() &&
      field->back() == '/') {
    field->pop_back();
  }
}

void slash_path(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
}

std::int16_t parse_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, which keeps exactly the low 16 bits.
  std::uint16_t number = 0;
  for (; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c < '0' || c > '9') break;
    number = static_cast<std::uint16_t>(number * 10u + (c - '0'));
  }
  if (negative) number = static_cast<std::uint16_t>(0u - number);
  return static_cast<std::int16_t>(number);
}

std::string make_file_url_prefix(std::string_view logdir,
                                 std::string_view current_dir) {
  std::string absolute;
  if (!logdir.empty() && logdir.front() != '/') {
    absolute.assign(current_dir);
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
  }
  absolute.append(logdir);
  std::string prefix = "file:///";
  for (char c : absolute) prefix += c == ':' ? '|' : c;
  return prefix;
}

}  // namespace veska::run
