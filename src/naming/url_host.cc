// The host parsing of the URL parser: IPv4 and IPv6 addresses, the code
// points a host may not hold, and the punycode check of "xn--" labels.
#include "naming/url_host.h"

#include <cstddef>
#include <cstdint>

#include "platform/coding.h"

namespace veska::naming {
namespace {

// Reads host text into numbers, writes numbers back as text, and tells what a host or label may
// not be. ends_in_number and parse_ipv4 share parse_ipv4_number and both drop one dot at the end,
// so they split a name alike; the first tells whether the name has to pass the second. Both
// address parsers report bad input as nullopt, and the append functions add to the caller's string
// without clearing it. check_punycode walks the digits of a label and yields a verdict, not the
// decoded text. Nothing is kept between calls.
constexpr int kEof = -1;
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
using platform::hex_digit_value;
using platform::is_hex_digit;

}  // namespace

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Adds the remaining control characters, "%" and DEL to the host set. Bytes from 0x80 up pass both
// tests, so neither says anything about non-ASCII text.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

namespace {

// The IPv4 number parser: nullopt for failure, values above 2^32 kept as
// 2^32 (every caller fails on them alike).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part, as in "1..2", fails, whereas a bare "0x" is emptied only below and so counts as
  // 0.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // The hex prefix is tested first because "0x10" also begins with "0". A lone "0" is too short
  // for either prefix and stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 32;
  for (char ch : s) {
    const int c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_digit_value(c));
    } else if (is_digit(c) && unsigned(c - '0') < radix) {
      digit = unsigned(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping in each round keeps the next product at 2^36 or so at most, so 64 bits hold it
    // however many digits follow.
    if (value > kCap) value = kCap;
  }
  return value;
}

}  // namespace

// The last dot-separated part, less one empty part at the end.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last =
      dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last)
    digits = digits && is_digit(static_cast<unsigned char>(c));
  // The plain digit test is needed beside the parse: "09" is no valid octal number, yet a name
  // ending in it must still count as numeric, so that parse_ipv4 gets to refuse it. The parse adds
  // the hex forms, such as "0x1f".
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t dot = s.find('.');
    if (count == 4) return std::nullopt;  // more than four parts
    const auto n = parse_ipv4_number(s.substr(0, dot));
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  // Each number but the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills the bytes the others leave, 5 - count of them. "127.1" has count 2, so
  // the last may be up to 2^24 - 1; 127 << 24 is then added to 1, which gives 127.0.0.1. The loop
  // above stored at least one number or returned, so count is not 0 here.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// `piece` is the index of the next piece to write, and `compress`, once set, the index just after
// the one zero piece that "::" has taken so far. How many more zeros it stands for is known only
// at the end, where the pieces after it are moved to the back.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Past the end this gives kEof, which equals no byte, so looking ahead needs no bounds check.
  auto at = [&in](std::size_t i) {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // Guards the writes to address[piece] below: a ninth piece, or anything after a "::" in last
    // place, fails here.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex_digit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex but belong to a decimal number, so they are read again from
      // their start. An IPv4 tail fills two pieces, hence the limit of 6 on `piece`.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: "1.2" makes 1 * 0x100 + 2 = 0x0102, and `piece` moves on
        // after the second and the fourth.
        address[piece] =
            static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" may not end the address. In "1::" the second ":" is still ahead, so this
      // passes and the top of the loop takes it as the compression.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Swaps the pieces after "::" to the end, last one first, which leaves the zeros in between.
    // "1::2" has compress 2 and piece 3, so one swap exchanges address[2] with address[7].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

namespace {

void append_hex_lower(std::string& out, unsigned value) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    // Leading zeros are skipped, but the lowest digit is written regardless, so 0x0db8 gives "db8"
    // and 0 gives "0".
    if (digit != 0 || started || shift == 0) {
      out += platform::kHexLower[digit];
      started = true;
    }
  }
}

}  // namespace

void append_decimal(std::string& out, std::uint32_t value) {
  // Ten digits are enough for the largest value, 4294967295. They come out lowest first and are
  // appended in reverse.
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void append_ipv6(std::string& out, const Ipv6& a) {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t best = 8, best_length = 1;
  // The starting length of 1 rules out a lone zero piece, the strict ">" keeps the first of equal
  // runs, and a `best` still at 8 matches no index below.
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the piece before has already written one ":", so a second completes the
      // "::".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    append_hex_lower(out, a[i]);
    if (i != 7) out += ':';
  }
}

void append_ipv4(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_decimal(out, (v >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
}

// What a punycode label (after "xn--") amounts to here: malformed (the host
// fails, as in every browser), or well-formed, whose validity needs the
// Unicode tables (unsupported). Overflowing numbers count as well-formed:
// where the limit lies differs between implementations.
Punycode check_punycode(std::string_view label) {
  constexpr std::int64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38,
                         kDamp = 700, kLimit = 0x7FFFFFFF;
  // Counts the characters decoded so far, beginning with the plain ones before the last "-"; those
  // are not examined here.
  std::int64_t written = 0;
  const std::size_t delimiter = label.rfind('-');
  if (delimiter != std::string_view::npos) {
    written = static_cast<std::int64_t>(delimiter);
    label.remove_prefix(delimiter + 1);
  }
  if (written == 0 && label.empty()) return Punycode::kMalformed;  // nothing
  std::int64_t i = 0, bias = 72;
  std::size_t p = 0;
  while (p < label.size()) {
    const std::int64_t old_i = i;
    std::int64_t w = 1;
    // Reads one variable-length number into `i`, lowest digit first; a digit below the threshold
    // `t` ends it. For "caf-dma" the digits 3, 12 and 0 give 3 + 12 * 35 = 423, and the 0 stops
    // the loop.
    for (std::int64_t k = kBase;; k += kBase) {
      if (p == label.size()) return Punycode::kMalformed;  // cut short
      const int c = static_cast<unsigned char>(label[p++]);
      std::int64_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (is_digit(c)) {
        digit = c - '0' + 26;
      } else {
        return Punycode::kMalformed;
      }
      i += digit * w;
      const std::int64_t t = k <= bias           ? kTmin
                             : k >= bias + kTmax ? kTmax
                                                 : k - bias;
      // Tested before `w` is multiplied again, so neither value can outgrow 64 bits.
      if (i > kLimit || w > kLimit) return Punycode::kWellFormed;
      if (digit < t) break;
      w *= kBase - t;
    }
    // adapt()
    std::int64_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    // The bias sets the thresholds of the next number, so a slip here would change where later
    // numbers end and thus which labels count as cut short.
    delta += delta / (written + 1);
    std::int64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + ((kBase - kTmin + 1) * delta) / (delta + kSkew);
    // The remainder is the insertion place among written + 1 possible ones: 423 % 4 = 3, the end
    // of "caf". The quotient, which would give the code point, is not needed for the verdict.
    i %= written + 1;
    ++written;
    ++i;
  }
  return Punycode::kWellFormed;
}

}  // namespace veska::naming
