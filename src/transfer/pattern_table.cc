// Building the state tables from the matcher itself.
#include "transfer/pattern_table.h"

#include <algorithm>
#include <string>

#include "transfer/match.h"

namespace veska::transfer {

PatternTable::PatternTable(std::span<const std::string_view> patterns) {
  // Every partial match the matcher can hold, found breadth first.
  std::vector<std::string> states = {""};
  for (std::size_t s = 0; s < states.size(); ++s) {
    entries_.resize((s + 1) * 256);
    for (unsigned c = 0; c < 256; ++c) {
      Matcher matcher;
      std::copy(states[s].begin(), states[s].end(),
                matcher.match_buffer.begin());
      matcher.match_length = static_cast<std::int16_t>(states[s].size());
      const int result =
          matcher.match_pattern(static_cast<unsigned char>(c), patterns);
      const std::string partial(
          matcher.match_buffer.begin(),
          matcher.match_buffer.begin() + matcher.match_length);
      auto found = std::find(states.begin(), states.end(), partial);
      const auto next = static_cast<std::size_t>(found - states.begin());
      if (found == states.end()) states.push_back(partial);
      // Patterns are short: a list of them has far fewer than 256 prefixes.
      entries_[s * 256 + c] = {static_cast<std::uint8_t>(next),
                               static_cast<std::uint8_t>(result)};
    }
  }
}

const PatternTable& tag_table() {
  static const PatternTable table(tag_patterns);
  return table;
}

const PatternTable& attribute_table() {
  static const PatternTable table(attribute_patterns);
  return table;
}

}  // namespace veska::transfer
