// The matcher of one pattern list compiled into a table of states, for the
// page converter's hot path.
#ifndef VESKA_TRANSFER_PATTERN_TABLE_H_
#define VESKA_TRANSFER_PATTERN_TABLE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace veska::transfer {

// A state stands for one partial match (a prefix of a pattern); state 0 is
// no partial match. The table is built by feeding a Matcher every byte in
// every state, so step() gives exactly match_pattern's answers for a run of
// characters fed with this list from an empty matcher. One table look-up per
// character instead of a walk over the patterns.
class PatternTable {
 public:
  explicit PatternTable(std::span<const std::string_view> patterns);

  // Feeds `c`: returns the index of the pattern it completed, or no_match,
  // and moves `state` on.
  int step(std::uint8_t& state, unsigned char c) const {
    const Entry entry = entries_[state * 256u + c];
    state = entry.next;
    return entry.result;
  }

 private:
  struct Entry {
    std::uint8_t next;
    std::uint8_t result;
  };
  std::vector<Entry> entries_;
};

// The tables of tag_patterns and attribute_patterns, built once.
const PatternTable& tag_table();
const PatternTable& attribute_table();

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_PATTERN_TABLE_H_
