// The one home of the byte-level codings the program reads and writes:
// integers of either byte order, hex digits, UTF-8, and the code points of
// the windows-1252 bytes the old pages are written in.
#ifndef VESKA_PLATFORM_CODING_H_
#define VESKA_PLATFORM_CODING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veska::platform {

// The integers at `at`; the caller has checked that the bytes are there.
inline std::uint16_t load_le16(std::span<const unsigned char> b,
                               std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t load_le32(std::span<const unsigned char> b,
                               std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
         std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}
inline std::uint64_t load_le64(std::span<const unsigned char> b,
                               std::size_t at) {
  return std::uint64_t{load_le32(b, at)} | std::uint64_t{load_le32(b, at + 4)}
                                               << 32;
}
// Appends `v` as four bytes, low byte first.
inline void append_le32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((v >> shift) & 0xFFU);
  }
}
inline std::uint32_t load_be32(std::span<const unsigned char> b,
                               std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | std::uint32_t{b[at + 3]};
}

// The integers written at `p`, or appended to `out` lowest byte first (the
// `bytes` low bytes of `v`).
inline void store_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
inline void store_be64(unsigned char* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
inline void store_le(unsigned char* p, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i, v >>= 8) {
    p[i] = static_cast<unsigned char>(v);
  }
}
inline void append_le(std::string& out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i, v >>= 8) {
    out += static_cast<char>(static_cast<unsigned char>(v));
  }
}

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// The value of a hex digit in either case, or -1 (also for kEndOfInput-like
// negative values).
constexpr int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(int c) { return hex_digit_value(c) >= 0; }

// "%" and the byte in two upper-case hex digits.
inline void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 15];
}

// The code points of windows-1252 bytes 0x80-0x9F; a byte from 0xA0 on is
// its own code point, and so is one of the five the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), as browsers read them.
inline constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t windows_1252_code_point(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t{b};
}

// The UTF-8 of `cp` (at most 0x10FFFF; surrogates are encoded as they are:
// callers replace what a browser would replace) in `bytes`; its length.
constexpr std::size_t encode_utf8(char32_t cp,
                                  std::array<unsigned char, 4>& bytes) {
  auto byte = [](char32_t v) { return static_cast<unsigned char>(v); };
  if (cp < 0x80) {
    bytes[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    bytes[0] = byte(0xC0 | (cp >> 6));
    bytes[1] = byte(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    bytes[0] = byte(0xE0 | (cp >> 12));
    bytes[1] = byte(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = byte(0x80 | (cp & 0x3F));
    return 3;
  }
  bytes[0] = byte(0xF0 | (cp >> 18));
  bytes[1] = byte(0x80 | ((cp >> 12) & 0x3F));
  bytes[2] = byte(0x80 | ((cp >> 6) & 0x3F));
  bytes[3] = byte(0x80 | (cp & 0x3F));
  return 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
  std::array<unsigned char, 4> bytes{};
  const std::size_t n = encode_utf8(cp, bytes);
  out.append(reinterpret_cast<const char*>(bytes.data()), n);
}

// The length of the valid UTF-8 sequence at text[i] (a lead byte above
// 0x7F), or 0 when there is none: a browser's decoder reads U+FFFD for its
// first byte. The second byte's range excludes overlong forms, surrogates
// and code points beyond U+10FFFF.
inline std::size_t valid_utf8_length(std::string_view text, std::size_t i) {
  auto at = [text](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char c = at(i);
  const std::size_t n = c < 0xC2   ? 0
                        : c < 0xE0 ? 2
                        : c < 0xF0 ? 3
                        : c < 0xF5 ? 4
                                   : 0;
  if (n == 0 || text.size() - i < n) return 0;
  const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Whether `bytes` is well-formed UTF-8: no overlong forms, surrogates or
// values past U+10FFFF.
inline bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = valid_utf8_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_CODING_H_
