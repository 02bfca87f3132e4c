// Fuzzes the veska.ini reader with any bytes: it never crashes, and what it
// stores (or the unknown key it stops at) is what a plain reading of the
// line format gives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/dos_text.h"
#include "run/config.h"
#include "run/settings.h"

namespace {

using veska::fuzz::check;
using veska::run::ConfigKey;
using veska::run::KeyKind;
using veska::run::Settings;

bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const ConfigKey* key_named(std::string_view name) {
  for (const ConfigKey& key : veska::run::config_keys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// The number a value gives: spaces and tabs skipped, a sign, digits; the low
// 16 bits as a signed number.
long reference_number(std::string_view value) {
  std::size_t i = value.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = value[i] == '-';
  if (value[i] == '+' || value[i] == '-') ++i;
  unsigned long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = (n * 10 + static_cast<unsigned long>(value[i] - '0')) & 0xFFFFu;
  }
  if (negative) n = (0x10000u - n) & 0xFFFFu;
  return n >= 0x8000u ? static_cast<long>(n) - 0x10000 : static_cast<long>(n);
}

std::string reference_stored(const ConfigKey& key, std::string_view value) {
  if (key.kind == KeyKind::kNumber) {
    return std::to_string(reference_number(value));
  }
  std::string text(value);
  if (key.kind == KeyKind::kColour) return text;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (key.kind == KeyKind::kDirPath && !text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

std::string field_text(const Settings& s, std::string_view name) {
  if (name == "CACHEDIR") return s.cachedir;
  if (name == "LOGDIR") return s.logdir;
  if (name == "LINKCHG") return std::to_string(s.linkchg);
  if (name == "PRTFLUG") return std::to_string(s.prtflug);
  if (name == "SEPPOS") return std::to_string(s.seppos);
  if (name == "DIRLINK") return std::to_string(s.dirlink);
  if (name == "BOOKM") return std::to_string(s.bookm);
  if (name == "BMDIR") return s.bmdir;
  if (name == "BMLIST") return s.bmlist;
  if (name == "BGCOL") return s.bgcol;
  if (name == "TEXTCOL") return s.textcol;
  if (name == "LINKCOL") return s.linkcol;
  if (name == "VLINKCOL") return s.vlinkcol;
  if (name == "ALINKCOL") return s.alinkcol;
  if (name == "LSTMODE") return std::to_string(s.lstmode);
  if (name == "RELOCATE") return std::to_string(s.relocate);
  if (name == "REPORT") return s.report;
  if (name == "CACHEINDEX") return s.cacheindex;
  if (name == "RESOLVE") return std::to_string(s.resolve);
  if (name == "JOBS") return std::to_string(s.jobs);
  if (name == "WARC") return s.warc;
  if (name == "WACZ") return s.wacz;
  check(false, "every key of the table has a field here", name);
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string raw = veska::fuzz::file_bytes(
      data[0], veska::fuzz::input_bytes(data, size, 1), ';');
  veska::platform::TextReader in(raw);
  Settings settings;
  const Settings defaults;
  veska::run::BadKey bad;
  const bool ok = veska::run::apply_config(in, settings, bad);
  const std::string& bad_key = bad.key;

  // The reference: every piece whose first byte is a letter is a key line;
  // the key runs to the first space, the value from the spaces after it to
  // the next space or newline. A UTF-8 byte order mark opening the first
  // piece is not part of it.
  const std::string text = veska::fuzz::dos_translate(raw);
  std::map<std::string, std::string> stored;
  std::string want_bad;
  bool want_ok = true;
  bool first = true;
  for (std::string_view piece : veska::fuzz::dos_pieces(text)) {
    if (first && piece.starts_with("\xEF\xBB\xBF")) piece.remove_prefix(3);
    first = false;
    if (piece.empty() || !is_letter(static_cast<unsigned char>(piece[0])))
      continue;
    std::size_t space = piece.find(' ');
    std::string_view key = piece.substr(0, space);
    std::string_view value;
    if (space != std::string_view::npos) {
      std::size_t start = piece.find_first_not_of(' ', space);
      if (start != std::string_view::npos) {
        value = piece.substr(start, piece.find_first_of(" \n", start) - start);
      }
    }
    const ConfigKey* known = key_named(key);
    if (known == nullptr) {
      want_ok = false;
      want_bad = key;
      break;
    }
    stored[std::string(key)] = reference_stored(*known, value);
  }

  check(ok == want_ok, "stops exactly at an unknown key", bad_key, want_bad);
  if (!ok)
    check(bad_key == want_bad, "names the unknown key", bad_key, want_bad);
  for (const ConfigKey& key : veska::run::config_keys) {
    auto it = stored.find(std::string(key.name));
    std::string want =
        it != stored.end() ? it->second : field_text(defaults, key.name);
    std::string got = field_text(settings, key.name);
    check(got == want, "the last line of a key wins, stored by its kind", got,
          want);
    if (key.kind == KeyKind::kDirPath || key.kind == KeyKind::kFilePath) {
      check(got.find('\\') == std::string::npos, "paths hold no backslash",
            got);
    }
    check(got.size() < veska::platform::kPieceLength,
          "a value fits in one piece of a line", got);
  }
  return 0;
}
