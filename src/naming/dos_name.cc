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

using Traits = std::string::traits_type;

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

constexpr unsigned char byte_at(const std::string& s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Only a to z: bytes 0x80-0xFF belong to no particular code page here.
void upper_case(std::string& s) {
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') c = static_cast<char>(b - ('a' - 'A'));
  }
}

// Where the base ends: at the last ".", unless that "." is the first
// character (".profile" is all base) or there is none.
std::size_t base_length(const std::string& s) {
  const std::size_t dot = s.rfind('.');
  return dot == std::string::npos || dot == 0 ? s.size() : dot;
}

std::string_view map_extension(std::string_view extension) {
  for (const ExtensionPair& pair : extension_map) {
    if (extension == pair.from) return pair.to;
  }
  return extension.substr(0, std::min(extension.size(), kExtensionMax));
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

void make_base_safe(std::string& s, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    s[i] = static_cast<char>(safe_byte(byte_at(s, i)));
  }
}

// A base of eight or more keeps its first `keep_front` and last
// 8 - `keep_front` characters; returns the new length of the base.
std::size_t cut_base(std::string& s, std::size_t length,
                     std::size_t keep_front) {
  if (length < kBaseMax) return length;
  const std::size_t keep_back = kBaseMax - keep_front;
  Traits::move(&s[keep_front], &s[length - keep_back], keep_back);
  return kBaseMax;
}

std::size_t clamp_sep_pos(int sep_pos) {
  return static_cast<std::size_t>(
      std::clamp(sep_pos, 0, static_cast<int>(kBaseMax)));
}

}  // namespace

unsigned char safe_char(unsigned char c) { return safe_byte(c); }

void dos_name(std::string& component, int sep_pos) {
  if (component == "..") return;
  upper_case(component);
  if (component.empty()) return;

  const std::size_t old_base = base_length(component);
  // The extension (a view into the component, or a map entry) stays put
  // while the base is rewritten in front of it, then moves down behind the
  // cut base: no write lands on bytes still to be read.
  std::string_view extension;
  if (old_base < component.size()) {
    extension = map_extension(std::string_view(component).substr(old_base + 1));
  }
  make_base_safe(component, old_base);
  const std::size_t base =
      cut_base(component, old_base, clamp_sep_pos(sep_pos));
  if (extension.empty()) {
    component.resize(base);
    return;
  }
  component[base] = '.';
  Traits::move(&component[base + 1], extension.data(), extension.size());
  component.resize(base + 1 + extension.size());
}

}  // namespace veska::naming
