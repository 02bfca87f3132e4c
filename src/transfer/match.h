// Recognises, one character at a time, the tag beginnings and the attribute
// names whose links the page converter rewrites.
#ifndef VESKA_TRANSFER_MATCH_H_
#define VESKA_TRANSFER_MATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veska::transfer {

// The answer for every character that does not complete a pattern.
inline constexpr int no_match = 255;

// Pattern lists: capitals only, no pattern a prefix of another, ended by "".
inline constexpr std::array<std::string_view, 6> tag_patterns = {
    "<A ", "<IMG ", "<IMAGE ", "<BASE ", "<BODY ", "",
};
inline constexpr std::array<std::string_view, 4> attribute_patterns = {
    "HREF",
    "SRC",
    "BACKGROUND",
    "",
};

// The state of a partial match, shared by every list it is fed with: what a
// call with one list leaves behind is what the next call sees, whichever list
// it brings. Starts empty.
struct Matcher {
  // Feeds `c`, folded (a to z only), as the next character of the candidate,
  // and compares the whole candidate with `patterns` in order (up to the
  // first "" or the end of the span). Returns the index of the pattern that
  // `c` completed, else no_match. A character that breaks a partial match is
  // dropped with it: it starts nothing. Patterns may hold at most 256
  // characters.
  // Defined below, in the header: the converter calls it on the hot path
  // and needs it inlined.
  int match_pattern(unsigned char c,
                    std::span<const std::string_view> patterns);

  // The folded characters of the partial match, then the character examined.
  std::array<unsigned char, 256> match_buffer{};
  // Characters of the partial match; 0 when none is under way.
  std::int16_t match_length = 0;
};

namespace match_detail {

// Whether `pattern` begins with the n+1 characters of `candidate`. The new
// character, where a mismatch is likeliest, is compared first; the patterns
// are too short for memcmp to pay.
inline bool agrees(std::string_view pattern, const unsigned char* candidate,
                   std::size_t n) {
  if (pattern.size() <= n ||
      static_cast<unsigned char>(pattern[n]) != candidate[n]) {
    return false;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (static_cast<unsigned char>(pattern[j]) != candidate[j]) return false;
  }
  return true;
}

}  // namespace match_detail

inline int Matcher::match_pattern(unsigned char c,
                                  std::span<const std::string_view> patterns) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 0x20);
  const auto n = static_cast<std::size_t>(match_length);
  if (n >= match_buffer.size()) {  // only a pattern over 256 characters
    match_length = 0;
    return no_match;
  }
  match_buffer[n] = c;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string_view pattern = patterns[i];
    if (pattern.empty()) break;
    if (!match_detail::agrees(pattern, match_buffer.data(), n)) continue;
    if (pattern.size() == n + 1) {
      match_length = 0;
      return static_cast<int>(i);
    }
    match_length = static_cast<std::int16_t>(n + 1);
    return no_match;
  }
  // The whole candidate goes, `c` included: it is not tried as a new start.
  match_length = 0;
  return no_match;
}

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_MATCH_H_
