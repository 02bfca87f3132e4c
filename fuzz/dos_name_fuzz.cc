// Fuzzes dos_name with any component and SEPPOS: the result is what a plain
// reading of the rules gives, has at most 12 characters and one "." (".."
// aside), never grows, and converting it again changes nothing under any
// SEPPOS.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "naming/dos_name.h"

namespace {

using veska::fuzz::check;

// SEPPOS from the first bytes: mostly -1 to 10, sometimes any 16-bit value.
int take_sep_pos(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return 3;
  unsigned first = *data++;
  --size;
  if ((first & 0x80) == 0 || size == 0) return static_cast<int>(first % 12) - 1;
  unsigned second = *data++;
  --size;
  return static_cast<std::int16_t>(((first & 0x7F) << 9) | (second << 1) |
                                   (first & 1));
}

unsigned char reference_safe(unsigned char c) {
  if (c <= 0x20 || c >= 0x80) return '^';
  const std::string_view hash = "\"*+/\\?", under = ",.:;|=";
  if (hash.find(static_cast<char>(c)) != std::string_view::npos) return '#';
  if (under.find(static_cast<char>(c)) != std::string_view::npos) return '_';
  if (c == '<' || c == '[') return '(';
  if (c == '>' || c == ']') return ')';
  return c;
}

std::string reference_dos_name(std::string c, int sep_pos) {
  if (c == "..") return c;
  for (char& ch : c) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (c.empty()) return c;
  std::size_t dot = c.rfind('.');
  std::string base = c, extension;
  if (dot != std::string::npos && dot >= 1) {
    base = c.substr(0, dot);
    extension = c.substr(dot + 1);
  }
  if (extension == "HTML") extension = "HTM";
  if (extension == "JPEG") extension = "JPG";
  if (extension == "MPEG") extension = "MPG";
  for (char& ch : base) {
    ch = static_cast<char>(reference_safe(static_cast<unsigned char>(ch)));
  }
  if (base.size() >= 8) {
    std::size_t front = static_cast<std::size_t>(std::clamp(sep_pos, 0, 8));
    base = base.substr(0, front) + base.substr(base.size() - (8 - front));
  }
  if (extension.empty()) return base;
  return base + "." + extension.substr(0, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const int sep_pos = take_sep_pos(data, size);
  const int other_sep_pos = take_sep_pos(data, size);
  const std::string component(reinterpret_cast<const char*>(data), size);

  std::string name = component;
  veska::naming::dos_name(name, sep_pos);
  const std::string want = reference_dos_name(component, sep_pos);
  check(name == want, "follows the rules", name, want);

  check(name.size() <= static_cast<std::size_t>(veska::naming::kDosNameMax),
        "at most 12 characters", name);
  check(name.size() <= component.size(), "never longer than the component",
        name, component);
  check(name.empty() == component.empty(), "empty only for an empty component",
        name, component);
  const auto dots = std::count(name.begin(), name.end(), '.');
  check(dots <= 1 || name == "..", "at most one \".\" unless \"..\"", name);
  const std::size_t base_end = name == ".." ? 0 : name.find('.');
  for (std::size_t i = 0; i < std::min(base_end, name.size()); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    check(veska::naming::safe_char(c) == c && !(c >= 'a' && c <= 'z'),
          "the base holds only safe capitals", name);
  }

  // A result is a DOS name already: its base has at most eight safe
  // characters, its extension at most three and no "." of its own.
  for (int again : {sep_pos, other_sep_pos}) {
    std::string twice = name;
    veska::naming::dos_name(twice, again);
    check(twice == name, "converting a result again changes nothing", twice,
          name);
  }
  return 0;
}
