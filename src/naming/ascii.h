// Case folding of a to z only, as the program compares names: bytes 0x80
// to 0xFF and every other byte stay as they are, whatever the locale.
#ifndef VESKA_NAMING_ASCII_H_
#define VESKA_NAMING_ASCII_H_

#include <string>
#include <string_view>

namespace veska::naming {

constexpr bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr unsigned char ascii_upper_byte(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

inline std::string ascii_upper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = static_cast<char>(ascii_upper_byte(static_cast<unsigned char>(c)));
  }
  return folded;
}

}  // namespace veska::naming
#endif  // VESKA_NAMING_ASCII_H_
