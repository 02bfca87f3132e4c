// The veska.ini line format.
#include "run/config.h"

#include "platform/coding.h"

namespace veska::run {
namespace {

// U+FEFF, the byte order mark.
constexpr char32_t kByteOrderMark = 0xFEFF;

bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

ConfigLine split_config_line(std::string_view line) {
  ConfigLine result;
  if (line.empty() || !is_letter(static_cast<unsigned char>(line.front()))) {
    return result;
  }
  result.is_key_line = true;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    result.key = line;
    return result;
  }
  result.key = line.substr(0, space);
  std::size_t start = line.find_first_not_of(' ', space);
  if (start == std::string_view::npos) return result;
  std::size_t stop = line.find_first_of(" \n", start);
  if (stop == std::string_view::npos) stop = line.size();
  result.value = line.substr(start, stop - start);
  return result;
}

bool apply_config(platform::TextReader& in, Settings& settings, BadKey& bad,
                  std::vector<const ConfigKey*>* seen) {
  std::string mark;
  platform::append_utf8(mark, kByteOrderMark);
  std::string piece;
  bool first = true;
  while (in.read_piece(piece)) {
    // Editors such as Notepad start a UTF-8 file with a byte order mark,
    // which would make the first line a comment and lose its key.
    if (first && piece.starts_with(mark)) piece.erase(0, mark.size());
    first = false;
    ConfigLine line = split_config_line(piece);
    if (!line.is_key_line) continue;
    const ConfigKey* key = find_config_key(line.key);
    if (key == nullptr) {
      bad.key.assign(line.key);
      bad.value.assign(line.value);
      return false;
    }
    store_setting(settings, *key, line.value);
    if (seen != nullptr) seen->push_back(key);
  }
  return true;
}

}  // namespace veska::run
