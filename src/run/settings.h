// The run's settings: one field per key of veska.ini, with the key table that
// the reader, --help and the documentation share.
#ifndef VESKA_RUN_SETTINGS_H_
#define VESKA_RUN_SETTINGS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veska::run {

// Fields are named after their keys. Numbers are signed 16-bit, as the file
// format wraps them; flags are tested against a single value (see the table).
// The initialisers are the defaults: --help and the documentation take them
// from here.
struct Settings {
  std::string cachedir;
  std::string logdir;
  std::int16_t linkchg = 1;
  std::int16_t prtflug = 0;
  std::int16_t seppos = 3;
  std::int16_t dirlink = 1;
  std::int16_t bookm = 0;
  std::string bmdir;
  std::string bmlist;
  std::string bgcol = "#553322";
  std::string textcol = "#EEB033";
  std::string linkcol = "#E0D0B0";
  std::string vlinkcol = "#AA8866";
  std::string alinkcol = "#ff2222";
  std::int16_t lstmode = 1;
  std::int16_t relocate = 0;
  std::string report;
  std::string cacheindex;
  std::int16_t resolve = 0;
  std::int16_t jobs = 0;
  std::string warc;
  std::string wacz;

  // The switches, read from their keys in one place: each is on only when
  // its key is exactly 1.
  bool bookmark_mode() const;   // BOOKM
  bool progress_lines() const;  // PRTFLUG
  bool relocate_mode() const;   // RELOCATE
  bool resolve_mode() const;    // RESOLVE
};

enum class KeyKind { kDirPath, kFilePath, kColour, kNumber };

struct ConfigKey {
  std::string_view name;
  KeyKind kind;
  std::string_view meaning;
  // The field the key sets: `text` for paths and colours, `number` for
  // numbers; the other is null.
  std::string Settings::*text = nullptr;
  std::int16_t Settings::*number = nullptr;
};

// The keys veska.ini may set, in their documented order.
extern const std::array<ConfigKey, 22> config_keys;

// The default of `key` as --help shows it: the value of a Settings that no
// line has set, "(empty)" for an empty text.
std::string default_text(const ConfigKey& key);

// Finds `key` by exact, case-sensitive comparison; nullptr when unknown.
const ConfigKey* find_config_key(std::string_view key);

// Stores `value` into the field that `key` names, by the key's kind.
void store_setting(Settings& settings, const ConfigKey& key,
                   std::string_view value);

// Replaces every backslash by "/".
void slash_path(std::string& path);

// Decimal with optional sign after leading spaces and tabs, digits up to the
// first non-digit, no digits giving 0; the low 16 bits as a signed number.
std::int16_t parse_number(std::string_view value);

// "file:///" and LOGDIR with every ":" written as "|". A relative LOGDIR is
// made absolute against `current_dir` first (platform::absolute_path), so
// the prefix names the tree.
std::string make_file_url_prefix(std::string_view logdir,
                                 std::string_view current_dir);

}  // namespace veska::run
#endif  // VESKA_RUN_SETTINGS_H_
