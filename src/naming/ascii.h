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

inline std::string ascii_upper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 0x20);
  }
  return folded;
}

}  // namespace veska::naming
#endif  // VESKA_NAMING_ASCII_H_
