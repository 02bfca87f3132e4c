// DOS 8.3 names from URL components: upper-casing, the extension map, the
// safe base characters and the cut of a long base to eight.
#include "naming/dos_name.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace veska::naming {
namespace {

constexpr std::size_t kBaseMax = 8;
constexpr std::size_t kExtensionMax = 3;

struct ExtensionPair {
  std::string_view from;
  std::string_view to;
};

// Compared with the whole extension after upper-casing, so "HTMLS" is not
// replaced (the cut to three then makes it "HTM" all the same).
constexpr std::array<ExtensionPair, 3> extension_map{{
    {"HTML", "HTM"},
    {"JPEG", "JPG"},
    {"MPEG", "MPG"},
}};

constexpr unsigned char upper(unsigned char c) {
  // Only a to z: bytes 0x80-0xFF belong to no particular code page here.
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

constexpr unsigned char safe_byte(unsigned char c) {
  if (c <= 0x20 || c >= 0x80) return '^';
  switch (c) {
    case '"':
    case '*':
    case '+':
    case '/':
    case '\\':
    case '?':
      return '#';
    case ',':
    case '.':
    case ':':
    case ';':
    case '|':
    case '=':
      return '_';
    case '<':
    case '[':
      return '(';
    case '>':
    case ']':
      return ')';
    default:
      return c;
  }
}

// What each byte of a base becomes: upper-cased, then made safe. One table
// look-up per kept character (hot path: every link of every page).
constexpr std::array<unsigned char, 256> kBaseBytes = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = safe_byte(upper(static_cast<unsigned char>(c)));
  }
  return table;
}();

// Where the base ends: at the last ".", unless that "." is the first
// character (".profile" is all base) or there is none.
std::size_t base_length(std::string_view s) {
  const std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? s.size() : dot;
}

// Writes the converted extension (upper-cased, mapped, cut to three) to
// `out` and returns its length. Only an extension of four characters can
// match the map, so only that many are ever upper-cased.
std::size_t convert_extension(std::string_view raw, char* out) {
  std::array<char, 4> folded{};
  std::size_t fold = 0;
  for (; fold < folded.size() && fold < raw.size(); ++fold) {
    folded[fold] =
        static_cast<char>(upper(static_cast<unsigned char>(raw[fold])));
  }
  std::string_view extension(folded.data(), fold);
  if (raw.size() == folded.size()) {
    for (const ExtensionPair& pair : extension_map) {
      if (extension == pair.from) {
        extension = pair.to;
        break;
      }
    }
  }
  const std::size_t length = std::min(extension.size(), kExtensionMax);
  extension.copy(out, length);
  return length;
}

std::size_t clamp_sep_pos(int sep_pos) {
  return static_cast<std::size_t>(
      std::clamp(sep_pos, 0, static_cast<int>(kBaseMax)));
}

// Writes the base bytes [from, from + n) of `text`, converted, to `out`.
char* put_base(std::string_view text, std::size_t from, std::size_t n,
               char* out) {
  for (std::size_t i = from; i < from + n; ++i) {
    *out++ = static_cast<char>(kBaseBytes[static_cast<unsigned char>(text[i])]);
  }
  return out;
}

}  // namespace

unsigned char safe_char(unsigned char c) { return safe_byte(c); }

void dos_name(std::string_view component, int sep_pos, std::string& out) {
  if (component.empty() || component == "..") {
    out.assign(component);
    return;
  }
  const std::size_t old_base = base_length(component);
  // Upper-casing and safe_char map byte to byte, so only the eight kept
  // characters of a long base are read: its first `keep_front` and last
  // 8 - `keep_front`.
  std::array<char, kDosNameMax> name{};
  char* end = name.data();
  if (old_base < kBaseMax) {
    end = put_base(component, 0, old_base, end);
  } else {
    const std::size_t keep_front = clamp_sep_pos(sep_pos);
    end = put_base(component, 0, keep_front, end);
    end = put_base(component, old_base - (kBaseMax - keep_front),
                   kBaseMax - keep_front, end);
  }
  if (old_base < component.size()) {
    const std::size_t length =
        convert_extension(component.substr(old_base + 1), end + 1);
    if (length != 0) {
      *end = '.';
      end += 1 + length;
    }
  }
  out.assign(name.data(), static_cast<std::size_t>(end - name.data()));
}

void dos_name(std::string& component, int sep_pos) {
  if (component.empty() || component == "..") return;
  // At most twelve characters: held in the string itself, no allocation.
  std::string converted;
  dos_name(component, sep_pos, converted);
  component.assign(converted);
}

}  // namespace veska::naming
